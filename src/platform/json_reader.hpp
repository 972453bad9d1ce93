// A strict JSON reader (RFC 8259) whose faults are described as "{description} at line {L} column {C}",
// the wording the page is shown for an unreadable answer; an empty text reads "EOF while parsing a value
// at line 1 column 0". nlohmann's parser has its own wording, so the launcher reads every server answer
// through this reader and keeps nlohmann for the values and for writing.
//
// Rules beyond the grammar: strings must be valid UTF-8 and escaped surrogates must pair; nesting stops
// at 127 levels; an integer within 0..2^64-1 is kept unsigned, one within -2^63..-1 signed, any other
// number (fraction, exponent, "-0", out of the 64-bit ranges) as a double; a double that overflows is
// "number out of range"; in an object a repeated key keeps its last value.
//
// A line counts from 1 and a column is the number of bytes of that line read when the fault was found,
// so a fault at the first byte of a line is column 1 and the end of an empty text is column 0.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace varno::json {

// One whole text holding one JSON value, with whitespace around it.
std::expected<nlohmann::json, std::string> parse_strict(std::string_view text);

// The reader's steps, for reading a record of known members straight from the text (where the
// description must point at the member that broke the rule).
class Reader {
public:
    explicit Reader(std::string_view text)
        : text_(text)
    {
    }

    // The next byte after whitespace, not consumed.
    std::optional<char> peek_token();
    void skip_byte() { ++index_; }

    // A description at the bytes read so far, or at the byte just peeked.
    std::string fault(std::string_view what) const;
    std::string fault_at_peek(std::string_view what) const;

    // Any value at the current position.
    std::expected<nlohmann::json, std::string> value();
    // A string whose opening quote is the next byte (not yet consumed).
    std::expected<std::string, std::string> string();

    // Object and array steps. `first` starts true for each container. `next_member` is true when a key
    // follows (its quote not yet consumed) and false at the closing brace (not consumed).
    std::expected<bool, std::string> next_member(bool& first);
    std::expected<void, std::string> member_colon();
    std::expected<void, std::string> close_object();
    std::expected<bool, std::string> next_element(bool& first);
    std::expected<void, std::string> close_array();
    // Opening a container counts toward the nesting limit.
    std::expected<void, std::string> enter_container();
    void leave_container() { --depth_; }

    // Nothing but whitespace may follow the value.
    std::expected<void, std::string> finish();

private:
    std::expected<void, std::string> literal(std::string_view rest);
    std::expected<nlohmann::json, std::string> number(bool negative);
    std::expected<void, std::string> escape(std::string& out);
    std::expected<unsigned, std::string> hex_escape();
    std::string fault_at_index(std::size_t index, std::string_view what) const;

    std::string_view text_;
    std::size_t index_ = 0;
    int depth_ = 0;
};

} // namespace varno::json

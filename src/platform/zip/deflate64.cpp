// A Deflate64 inflater (RFC 1951 with the 64 KiB extensions PKWARE documents for method 9).
// The whole stream is decoded in one call: input is pulled from the entry's chunks, output collects
// in a buffer that keeps the last 64 KiB as history and hands the rest to the sink as it fills.
#include "platform/zip/deflate64.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/zip/errors.hpp"

namespace varno::zip {

namespace {

// Decodes one Deflate64 stream from start to end within a single inflate64() call. The block loop
// in Inflater::run() draws bits through BitReader, which pulls chunks from the entry source. A
// block either copies stored bytes or builds two Huffman tables and turns symbols into literals
// and back-references. Both paths append to one output buffer and must make room before each
// write. Errors surface only through run(), and by then the sink may already have received part of
// the output.
constexpr std::size_t window_size = 1 << 16;
constexpr std::size_t flush_size = 1 << 18;
// The longest match is base 3 plus 16 extra bits, 65538 bytes. The output buffer carries this much
// slack beyond its flush threshold, so one match can be written without a bounds check.
constexpr std::size_t max_match = 3 + 0xFFFF;
// Bounds a lookup table at 32768 slots and lets a code length fit the low four bits of a slot.
constexpr unsigned max_code_bits = 15;

// Indexed by symbol minus 257; the extra bits are added to the base. Symbol 266 gives index 9,
// base 13 and one extra bit, so length 13 or 14. The last entry restarts at 3 because its 16 extra
// bits span the whole range.
constexpr std::array<std::uint16_t, 29> length_base = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3,
};
constexpr std::array<std::uint8_t, 29> length_extra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16,
};
// The last code reaches 49153 + 16383 = 65536, exactly window_size, so the history kept by
// make_room() covers every distance that can be coded.
constexpr std::array<std::uint32_t, 32> distance_base = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
    8193, 12289, 16385, 24577, 32769, 49153,
};
constexpr std::array<std::uint8_t, 32> distance_extra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
};
// Code length lengths arrive in this order, and those the stream does not send stay 0.
constexpr std::array<std::uint8_t, 19> code_length_order = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15,
};

// LSB-first bit reader. Past the end of the input it supplies zero bits and counts them, so a
// decode may peek beyond the end; consuming one of those bits is truncation.
class BitReader {
public:
    explicit BitReader(EntryDataSource& source) : m_source(source) {}

    // Loads whole bytes until `count` bits are held. Requests here are at most 16 bits, so no more
    // than 23 are ever held and the shift stays well inside 64 bits.
    void need(unsigned count)
    {
        while (m_count < count) {
            if (m_position == m_chunk.size() && !pull()) {
                m_padding += 8;
                m_count += 8;
                continue;
            }
            m_bits |= static_cast<std::uint64_t>(m_chunk[m_position++]) << m_count;
            m_count += 8;
        }
    }
    std::uint32_t peek(unsigned count) const { return static_cast<std::uint32_t>(m_bits & ((std::uint64_t(1) << count) - 1)); }
    // Padding sits above all real bits, so holding fewer bits than were padded means that one was
    // consumed. With 7 real and 8 padding bits, dropping 7 is fine and dropping 8 sets the
    // overrun, which is never cleared.
    void drop(unsigned count)
    {
        m_bits >>= count;
        m_count -= count;
        if (m_count < m_padding)
            m_overrun = true;
    }
    // A count of 0 yields 0 and consumes nothing, which the codes without extra bits rely on.
    std::uint32_t take(unsigned count)
    {
        need(count);
        std::uint32_t value = peek(count);
        drop(count);
        return value;
    }
    // Input is loaded in whole bytes, so the remainder modulo 8 is the unread part of the current
    // byte. With 13 bits held, 5 are dropped and the byte already loaded behind them is kept.
    void align_to_byte() { drop(m_count % 8); }
    bool failed() const { return m_overrun; }
    const std::optional<std::string>& source_error() const { return m_source_error; }

private:
    // Called only when the current chunk is used up, because fetching the next one may invalidate
    // that view. A read error sets the overrun at once, even if no padding bit is ever consumed.
    bool pull()
    {
        if (m_overrun || m_source_error)
            return false;
        auto chunk = m_source.next();
        if (!chunk) {
            m_source_error = chunk.error();
            m_overrun = true;
            return false;
        }
        m_chunk = std::span(reinterpret_cast<const std::uint8_t*>(chunk->data()), chunk->size());
        m_position = 0;
        return !m_chunk.empty();
    }

    EntryDataSource& m_source;
    std::span<const std::uint8_t> m_chunk;
    std::size_t m_position { 0 };
    std::uint64_t m_bits { 0 };
    unsigned m_count { 0 };
    unsigned m_padding { 0 };
    bool m_overrun { false };
    std::optional<std::string> m_source_error;
};

// A canonical Huffman code as one lookup table indexed by the next bits (bit-reversed codes).
// Each slot holds symbol << 4 | code length; length 0 marks a pattern no code begins with.
class HuffmanTable {
public:
    // Expects lengths of at most 15. Incomplete codes are accepted and leave slots at 0; if all
    // lengths are 0 the build still succeeds, so a block of literals alone needs no distance code.
    bool build(std::span<const std::uint8_t> lengths)
    {
        std::array<unsigned, max_code_bits + 1> count {};
        for (auto length : lengths)
            ++count[length];
        count[0] = 0;
        // Counts the codes still free at each length: it doubles per added bit and loses those
        // assigned. Lengths 1, 2, 2 give 1, then 0, a complete code.
        int left = 1;
        m_bits = 0;
        for (unsigned length = 1; length <= max_code_bits; ++length) {
            left = (left << 1) - static_cast<int>(count[length]);
            if (left < 0)
                return false; // over-subscribed
            if (count[length])
                m_bits = length;
        }
        m_table.assign(std::size_t(1) << m_bits, 0);
        std::array<unsigned, max_code_bits + 2> next {};
        // First code of each length, in canonical order. Lengths 1, 2, 2 start at 0 for one bit
        // and at 2 for two bits, giving the codes 0, 10 and 11.
        for (unsigned length = 1; length <= max_code_bits; ++length)
            next[length + 1] = (next[length] + count[length]) << 1;
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            unsigned length = lengths[symbol];
            if (length == 0)
                continue;
            unsigned code = next[length]++;
            unsigned reversed = 0;
            // Codes are sent from their top bit, but the reader delivers the earliest bit lowest,
            // so the index is the code mirrored: 10 becomes slot 1.
            for (unsigned bit = 0; bit < length; ++bit)
                reversed |= ((code >> bit) & 1) << (length - 1 - bit);
            // The bits above a short code belong to whatever follows it, so every slot sharing its
            // low bits gets the entry. In a 4-slot table, the one-bit code 0 fills slots 0 and 2.
            for (std::size_t slot = reversed; slot < m_table.size(); slot += std::size_t(1) << length)
                m_table[slot] = static_cast<std::uint32_t>(symbol << 4 | length);
        }
        return true;
    }

    // The next symbol, or nullopt when the bits begin no code.
    std::optional<unsigned> decode(BitReader& reader) const
    {
        if (m_bits == 0)
            return std::nullopt;
        // Looks ahead by the longest code length, possibly into padding near the end, but drops
        // only the bits of the code found.
        reader.need(m_bits);
        std::uint32_t slot = m_table[reader.peek(m_bits)];
        unsigned length = slot & 0xF;
        if (length == 0)
            return std::nullopt;
        reader.drop(length);
        return slot >> 4;
    }

private:
    std::vector<std::uint32_t> m_table;
    unsigned m_bits { 0 };
};

class Inflater {
public:
    Inflater(EntryDataSource& source, const EntrySink& sink)
        : m_reader(source), m_sink(sink), m_output(make_io_buffer(window_size + flush_size + max_match))
    {
    }

    std::expected<void, std::string> run()
    {
        bool last = false;
        while (!last) {
            last = m_reader.take(1) == 1;
            unsigned type = m_reader.take(2);
            bool ok = type == 0 ? stored_block() : type == 1 ? fixed_block() : type == 2 ? dynamic_block() : false;
            // A sink failure makes the block return false just as bad data does, so it is checked
            // first to keep the sink's own message.
            if (auto flushed = flush_pending(); !flushed)
                return flushed;
            if (!ok || m_reader.failed())
                return std::unexpected(m_reader.source_error().value_or(io_error()));
        }
        return flush();
    }

private:
    bool stored_block()
    {
        m_reader.align_to_byte();
        unsigned length = m_reader.take(16);
        unsigned complement = m_reader.take(16);
        if ((length ^ 0xFFFF) != complement || m_reader.failed())
            return false;
        // Truncated input yields zero bytes here until the loop ends; run() then sees the failed
        // reader and reports the error.
        for (unsigned i = 0; i < length; ++i) {
            if (!make_room())
                return false;
            m_output[m_position++] = static_cast<std::byte>(m_reader.take(8));
        }
        m_total += length;
        return true;
    }

    bool fixed_block()
    {
        std::array<std::uint8_t, 288> literal_lengths {};
        std::fill(literal_lengths.begin(), literal_lengths.begin() + 144, 8);
        std::fill(literal_lengths.begin() + 144, literal_lengths.begin() + 256, 9);
        std::fill(literal_lengths.begin() + 256, literal_lengths.begin() + 280, 7);
        std::fill(literal_lengths.begin() + 280, literal_lengths.end(), 8);
        std::array<std::uint8_t, 32> distance_lengths {};
        distance_lengths.fill(5);
        // The literal code includes symbols 286 and 287 to be complete; codes() rejects them
        // because they have no length entry.
        return m_literals.build(literal_lengths) && m_distances.build(distance_lengths) && codes();
    }

    bool dynamic_block()
    {
        unsigned literal_count = m_reader.take(5) + 257;
        unsigned distance_count = m_reader.take(5) + 1;
        unsigned code_length_count = m_reader.take(4) + 4;
        // The 5-bit field can reach 288, while `lengths` has space for 286 literal and 32 distance
        // entries.
        if (literal_count > 286)
            return false;
        std::array<std::uint8_t, 19> code_length_lengths {};
        for (unsigned i = 0; i < code_length_count; ++i)
            code_length_lengths[code_length_order[i]] = static_cast<std::uint8_t>(m_reader.take(3));
        HuffmanTable code_lengths;
        if (!code_lengths.build(code_length_lengths))
            return false;

        std::array<std::uint8_t, 286 + 32> lengths {};
        unsigned filled = 0;
        // Both sets of lengths form one sequence, so a repeat may run from the literal lengths
        // into the distance lengths.
        while (filled < literal_count + distance_count) {
            auto symbol = code_lengths.decode(m_reader);
            if (!symbol || m_reader.failed())
                return false;
            if (*symbol < 16) {
                lengths[filled++] = static_cast<std::uint8_t>(*symbol);
                continue;
            }
            std::uint8_t value = 0;
            unsigned repeat = 0;
            if (*symbol == 16) {
                if (filled == 0)
                    return false;
                value = lengths[filled - 1];
                repeat = 3 + m_reader.take(2);
            } else if (*symbol == 17) {
                repeat = 3 + m_reader.take(3);
            } else {
                repeat = 11 + m_reader.take(7);
            }
            // Checked before filling, since a repeat can be as long as 138: with 250 of 260
            // filled, a run of 11 is refused.
            if (filled + repeat > literal_count + distance_count)
                return false;
            std::fill_n(lengths.begin() + filled, repeat, value);
            filled += repeat;
        }
        if (lengths[256] == 0)
            return false; // the block could never end
        return m_literals.build(std::span(lengths).first(literal_count))
            && m_distances.build(std::span(lengths).subspan(literal_count, distance_count)) && codes();
    }

    bool codes()
    {
        for (;;) {
            auto symbol = m_literals.decode(m_reader);
            // The reader is tested before anything is written, so a symbol decoded from padding
            // never reaches the output.
            if (!symbol || m_reader.failed() || !make_room())
                return false;
            if (*symbol < 256) {
                m_output[m_position++] = static_cast<std::byte>(*symbol);
                ++m_total;
                continue;
            }
            if (*symbol == 256)
                return true;
            unsigned length_code = *symbol - 257;
            if (length_code >= length_base.size())
                return false;
            // The length's extra bits precede the distance code in the stream, so these reads
            // cannot be reordered.
            std::size_t length = length_base[length_code] + m_reader.take(length_extra[length_code]);
            auto distance_code = m_distances.decode(m_reader);
            if (!distance_code || *distance_code >= distance_base.size())
                return false;
            std::size_t distance = distance_base[*distance_code] + m_reader.take(distance_extra[*distance_code]);
            // Before the buffer first slides, a distance beyond the bytes produced so far would
            // point ahead of its start.
            if (m_reader.failed() || distance > m_total)
                return false;
            copy_match(distance, length);
        }
    }

    void copy_match(std::size_t distance, std::size_t length)
    {
        std::byte* to = m_output.get() + m_position;
        const std::byte* from = to - distance;
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            // The source overlaps bytes this loop is writing, and the repetition is intended:
            // distance 2 and length 5 after "ab" appends "ababa". A memcpy or memmove would not
            // guarantee that.
            for (std::size_t i = 0; i < length; ++i)
                to[i] = from[i];
        }
        m_position += length;
        m_total += length;
    }

    // Keeps room for the longest match; when the buffer is full, hands its new bytes to the sink and
    // keeps the last 64 KiB as history. A failing sink stops the decode.
    bool make_room()
    {
        if (m_position < window_size + flush_size)
            return true;
        if (auto flushed = flush(); !flushed) {
            m_sink_error = flushed.error();
            return false;
        }
        // Must follow the flush, as it overwrites the start of the buffer. The history has already
        // been delivered, so m_flushed moves to its end to keep it from being sent twice.
        std::memmove(m_output.get(), m_output.get() + m_position - window_size, window_size);
        m_position = window_size;
        m_flushed = window_size;
        return true;
    }

    std::expected<void, std::string> flush()
    {
        // Nothing new means no call, so an empty stream never invokes the sink.
        if (m_position > m_flushed) {
            if (auto written = m_sink(std::span(m_output.get() + m_flushed, m_position - m_flushed)); !written)
                return written;
            m_flushed = m_position;
        }
        return {};
    }

    // Writes nothing itself; it passes on the sink error that make_room() recorded, since the
    // block methods can only return a bool.
    std::expected<void, std::string> flush_pending()
    {
        if (m_sink_error)
            return std::unexpected(*m_sink_error);
        return {};
    }

    BitReader m_reader;
    const EntrySink& m_sink;
    IoBuffer m_output;
    std::size_t m_position { 0 };
    std::size_t m_flushed { 0 };
    // Counts all output, whereas m_position falls back to window_size whenever the buffer slides.
    std::uint64_t m_total { 0 };
    HuffmanTable m_literals;
    HuffmanTable m_distances;
    std::optional<std::string> m_sink_error;
};

} // namespace

std::expected<void, std::string> inflate64(EntryDataSource& source, const EntrySink& sink)
{
    // A new Inflater for each call keeps history and bit state from carrying over between entries.
    return Inflater(source, sink).run();
}

} // namespace varno::zip

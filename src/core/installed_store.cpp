// The store's file is the one pretty-printed JSON of the program, written by hand so its text form is
// fixed byte for byte. Reading is strict: a top-level object of entries, each an object of the four
// keys (others skipped, none twice) or an array of exactly four values. Anything else leaves the store
// empty; the file is then moved aside rather than overwritten by the next save.
#include "core/installed_store.hpp"

#include "platform/json.hpp"
#include "platform/text.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace varno::core {

namespace fs = std::filesystem;

std::filesystem::path installed_games_path(const std::filesystem::path& games_root)
{
    return games_root / "installed_games.json";
}

namespace {

std::string json_string(std::string_view value)
{
    return json::compact(nlohmann::json(std::string(value)));
}

// Builds the document from parser events, refusing a key given twice inside one entry (depth 2).
// The top level keeps the later of two equal slugs, as a map would.
class StrictBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    nlohmann::json root;

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(value); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& value) override
    {
        Frame& frame = stack_.back();
        if (stack_.size() == 2 && frame.node->contains(value)) {
            error = "duplicate field `" + value + "`";
            return false;
        }
        frame.key = value;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        error = ex.what();
        return false;
    }

    std::string error;

private:
    struct Frame {
        nlohmann::json* node;
        std::string key;
    };

    nlohmann::json* slot()
    {
        if (stack_.empty())
            return &root;
        Frame& frame = stack_.back();
        if (frame.node->is_array()) {
            frame.node->push_back(nullptr);
            return &frame.node->back();
        }
        return &(*frame.node)[frame.key];
    }

    bool put(nlohmann::json value)
    {
        *slot() = std::move(value);
        return true;
    }

    bool open(nlohmann::json empty)
    {
        nlohmann::json* node = slot();
        *node = std::move(empty);
        stack_.push_back({node, {}});
        return true;
    }

    bool close()
    {
        stack_.pop_back();
        return true;
    }

    std::vector<Frame> stack_;
};

std::expected<InstalledGameInfo, std::string> read_entry(const nlohmann::json& entry)
{
    auto text = [](const nlohmann::json& value, const char* name) -> std::expected<std::string, std::string> {
        if (!value.is_string())
            return std::unexpected(std::string("`") + name + "`: " + json::invalid_type(value, "a string"));
        return value.get<std::string>();
    };
    auto optional_text = [](const nlohmann::json& value) -> std::expected<std::optional<std::string>, std::string> {
        if (value.is_null())
            return std::nullopt;
        if (!value.is_string())
            return std::unexpected("`save_file_path`: " + json::invalid_type(value, "a string"));
        return value.get<std::string>();
    };

    const nlohmann::json null_value;
    const nlohmann::json *version, *install_dir, *executable_path, *save_file_path = &null_value;
    if (entry.is_array()) {
        if (entry.size() != 4)
            return std::unexpected("invalid length " + std::to_string(entry.size()) + ", expected 4 elements");
        version = &entry[0];
        install_dir = &entry[1];
        executable_path = &entry[2];
        save_file_path = &entry[3];
    } else if (entry.is_object()) {
        for (const char* name : {"version", "install_dir", "executable_path"}) {
            if (!entry.contains(name))
                return std::unexpected(std::string("missing field `") + name + "`");
        }
        version = &entry["version"];
        install_dir = &entry["install_dir"];
        executable_path = &entry["executable_path"];
        if (entry.contains("save_file_path"))
            save_file_path = &entry["save_file_path"];
    } else {
        return std::unexpected(json::invalid_type(entry, "struct InstalledGameInfo"));
    }

    InstalledGameInfo info;
    auto v = text(*version, "version");
    auto d = text(*install_dir, "install_dir");
    auto e = text(*executable_path, "executable_path");
    auto s = optional_text(*save_file_path);
    for (const auto* failed : {&v, &d, &e}) {
        if (!*failed)
            return std::unexpected(failed->error());
    }
    if (!s)
        return std::unexpected(s.error());
    info.version = std::move(*v);
    info.install_dir = std::move(*d);
    info.executable_path = std::move(*e);
    info.save_file_path = std::move(*s);
    return info;
}

void replace_file(const fs::path& file, std::string_view text)
{
    // A save that dies half-way must not leave a truncated store behind: write beside, then rename.
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error)
        fs::remove(temporary, error);
}

} // namespace

std::string installed_games_text(const InstalledGames& store)
{
    if (store.games.empty())
        return "{}";
    std::string out = "{\n";
    bool first = true;
    for (const auto& [slug, info] : store.games) {
        if (!first)
            out += ",\n";
        first = false;
        out += "  " + json_string(slug) + ": {\n";
        out += "    \"version\": " + json_string(info.version) + ",\n";
        out += "    \"install_dir\": " + json_string(info.install_dir) + ",\n";
        out += "    \"executable_path\": " + json_string(info.executable_path) + ",\n";
        out += "    \"save_file_path\": " + (info.save_file_path ? json_string(*info.save_file_path) : "null") + "\n";
        out += "  }";
    }
    out += "\n}";
    return out;
}

std::expected<std::unordered_map<std::string, InstalledGameInfo>, std::string> parse_installed_games(
    std::string_view text)
{
    // The reader would skip a byte-order mark silently; the store's form has none, so it is refused.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(std::string("expected value at line 1 column 1"));
    StrictBuilder builder;
    bool parsed = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
    if (!parsed)
        return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
    if (!builder.root.is_object())
        return std::unexpected(json::invalid_type(builder.root, "a map"));
    std::unordered_map<std::string, InstalledGameInfo> games;
    for (const auto& [slug, entry] : builder.root.items()) {
        auto info = read_entry(entry);
        if (!info)
            return std::unexpected(info.error());
        games.insert_or_assign(slug, std::move(*info));
    }
    return games;
}

void save_installed_games(const InstalledGames& store)
{
    std::error_code ignored;
    fs::create_directories(store.file.parent_path(), ignored);
    replace_file(store.file, installed_games_text(store));
}

InstalledGames load_installed_games(const std::filesystem::path& games_root)
{
    InstalledGames store;
    store.file = installed_games_path(games_root);

    std::error_code error;
    auto status = fs::symlink_status(store.file, error);
    if (status.type() == fs::file_type::not_found) {
        save_installed_games(store);
        return store;
    }

    std::string text;
    bool readable = false;
    if (!error && fs::is_regular_file(fs::status(store.file, error))) {
        std::ifstream in(store.file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        readable = in.good() || in.eof();
        text = std::move(content).str();
    }
    if (readable) {
        if (auto games = parse_installed_games(text)) {
            store.games = std::move(*games);
            return store;
        }
    }

    // Keep what the file held: the next save would otherwise overwrite the player's records.
    fs::path aside = store.file;
    aside += ".unreadable";
    fs::rename(store.file, aside, error);
    return store;
}

bool is_game_installed(const InstalledGames& store, std::string_view slug)
{
    auto found = store.games.find(std::string(slug));
    if (found == store.games.end())
        return false;
    std::error_code error;
    auto status = fs::status(fs::path(found->second.install_dir) / found->second.executable_path, error);
    return !error && fs::exists(status);
}

void register_installed_game(InstalledGames& store, const nlohmann::json& record, const fs::path& game_folder)
{
    auto text_or = [&](const char* key, std::string fallback) {
        if (record.is_object()) {
            auto found = record.find(key);
            if (found != record.end() && found->is_string())
                return found->get<std::string>();
        }
        return fallback;
    };
    InstalledGameInfo info;
    info.version = text_or("version", "1.0.0");
    info.install_dir = text::utf8_lossy(game_folder.string());
    info.executable_path = text_or("executable_path", "");
    if (record.is_object()) {
        auto found = record.find("save_file_path");
        if (found != record.end() && found->is_string())
            info.save_file_path = found->get<std::string>();
    }
    store.games.insert_or_assign(text_or("slug", ""), std::move(info));
    save_installed_games(store);
}

std::optional<InstalledGameInfo> get_installed_game(const InstalledGames& store, std::string_view slug)
{
    auto found = store.games.find(std::string(slug));
    if (found == store.games.end())
        return std::nullopt;
    return found->second;
}

} // namespace varno::core

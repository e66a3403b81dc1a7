#pragma once
// The settings store: sections of named 32-bit numbers and strings, kept in
// one XML file under the user's configuration folder. Every read names its
// default and writes nothing back; every write goes to the file at once
// (temporary file, fsync, rename), so several processes can share it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// A store file that cannot be read as a store (not XML, cut short) is never
// written over: reads give the defaults, and the first write moves the file
// aside under a name that says so and starts a new store beside it.
struct SetAsideStore {
  std::filesystem::path kept;  // "<store>.unreadable-<UTC time>"
  std::string reason;          // why it could not be read
};

class Settings {
 public:
  explicit Settings(std::filesystem::path file);

  int32_t GetInt(const std::string& section, const std::string& key, int32_t def);
  std::string GetString(const std::string& section, const std::string& key, const std::string& def);
  bool HasValue(const std::string& section, const std::string& key);
  bool WriteInt(const std::string& section, const std::string& key, int32_t value);
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool DeleteValue(const std::string& section, const std::string& key);
  bool DeleteSection(const std::string& section);
  std::vector<std::string> Keys(const std::string& section);

  // Sets an unreadable store file aside now, and answers what was set aside
  // since the last call, by this process or another (the new store notes
  // it until it is taken): once.
  std::optional<SetAsideStore> TakeSetAside();

  // The store as an XML text (the crash report attaches it).
  std::string ExportXml();
  const std::filesystem::path& Path() const { return m_file; }

  // The program's store: $CORVANE_SETTINGS if set, else
  // $XDG_CONFIG_HOME/Velmar Verizireda/Corvane/settings.xml.
  static Settings& Instance();
  // Points the program's store at another file (tests); returns the old path.
  static std::filesystem::path SetInstancePath(std::filesystem::path file);
  static std::filesystem::path DefaultPath();

 private:
  using Value = std::variant<int32_t, std::string>;
  using Store = std::map<std::string, std::map<std::string, Value>>;
  void Refresh();  // reloads when the file changed on disk
  enum class LoadResult { Loaded, Missing, Unreadable };
  LoadResult Load(Store& into, std::string* reason = nullptr);
  // Under the writers' lock: renames the unreadable file aside; its new name,
  // or empty when it could not be moved.
  std::filesystem::path SetAsideUnreadable();
  bool Modify(const std::function<bool(Store&)>& change);
  static std::string ToXml(const Store& store);

  std::filesystem::path m_file;
  std::mutex m_lock;
  Store m_store;
  std::optional<std::filesystem::file_time_type> m_loadedTime;
  uintmax_t m_loadedSize = 0;
};

}  // namespace platform

#include "platform/Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>

#include "platform/FileUtil.h"
#include "platform/KnownFolders.h"

namespace platform {

namespace fs = std::filesystem;

Settings::Settings(fs::path file) : m_file(std::move(file)) {}

namespace {
// Where a new store notes the unreadable file it was started beside.
constexpr const char* kNoteSection = "Settings Store";
constexpr const char* kNoteKept = "UnreadableFile";
constexpr const char* kNoteReason = "UnreadableReason";
}  // namespace

Settings::LoadResult Settings::Load(Store& into, std::string* reason) {
  into.clear();
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(m_file.c_str());
  if (parsed.status == pugi::status_file_not_found) return LoadResult::Missing;
  if (!parsed || !doc.child("Settings")) {
    if (reason) {
      if (!parsed)
        *reason = std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset);
      else
        *reason = "it holds no <Settings> element";
    }
    return LoadResult::Unreadable;
  }
  for (auto section : doc.child("Settings").children("Section")) {
    auto& values = into[section.attribute("name").as_string()];
    for (auto v : section.children("Value")) {
      std::string type = v.attribute("type").as_string();
      if (type == "dword")
        values[v.attribute("name").as_string()] = static_cast<int32_t>(v.text().as_int());
      else
        values[v.attribute("name").as_string()] = std::string(v.text().as_string());
    }
  }
  return LoadResult::Loaded;
}

fs::path Settings::SetAsideUnreadable() {
  const std::time_t now = std::time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  fs::path kept = m_file;
  kept += std::string(".unreadable-") + stamp;
  // Never over an earlier one kept in the same second.
  for (int n = 2; fs::exists(kept); ++n) {
    kept = m_file;
    kept += std::string(".unreadable-") + stamp + "-" + std::to_string(n);
  }
  std::error_code ec;
  fs::rename(m_file, kept, ec);
  return ec ? fs::path() : kept;
}

void Settings::Refresh() {
  std::error_code ec;
  auto time = fs::last_write_time(m_file, ec);
  if (ec) {
    m_store.clear();
    m_loadedTime.reset();
    return;
  }
  auto size = fs::file_size(m_file, ec);
  if (m_loadedTime && *m_loadedTime == time && m_loadedSize == size) return;
  Load(m_store);
  m_loadedTime = time;
  m_loadedSize = size;
}

std::string Settings::ToXml(const Store& store) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  auto root = doc.append_child("Settings");
  for (const auto& [name, values] : store) {
    auto section = root.append_child("Section");
    section.append_attribute("name") = name.c_str();
    for (const auto& [key, value] : values) {
      auto v = section.append_child("Value");
      v.append_attribute("name") = key.c_str();
      if (auto* n = std::get_if<int32_t>(&value)) {
        v.append_attribute("type") = "dword";
        v.text() = *n;
      } else {
        v.append_attribute("type") = "string";
        v.text() = std::get<std::string>(value).c_str();
      }
    }
  }
  std::ostringstream out;
  doc.save(out, "  ");
  return out.str();
}

bool Settings::Modify(const std::function<bool(Store&)>& change) {
  std::lock_guard lock(m_lock);
  std::error_code ec;
  fs::create_directories(m_file.parent_path(), ec);
  // A lock file beside the store serialises writers of several processes.
  fs::path lockPath = m_file;
  lockPath += ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd >= 0) flock(lockFd, LOCK_EX);
  Store current;
  std::string reason;
  bool setAside = false;
  bool ok = false;
  if (Load(current, &reason) == LoadResult::Unreadable) {
    const fs::path kept = SetAsideUnreadable();
    if (kept.empty()) {
      // Written over it would be lost: nothing is written.
      if (lockFd >= 0) close(lockFd);
      return false;
    }
    current.clear();
    current[kNoteSection][kNoteKept] = kept.string();
    current[kNoteSection][kNoteReason] = reason;
    setAside = true;
  }
  if (change(current) || setAside) {
    ok = WriteFileAtomically(m_file, ToXml(current));
    if (ok) {
      m_store = std::move(current);
      m_loadedTime = fs::last_write_time(m_file, ec);
      m_loadedSize = fs::file_size(m_file, ec);
    }
  } else {
    ok = true;
  }
  if (lockFd >= 0) close(lockFd);  // releases the flock
  return ok;
}

int32_t Settings::GetInt(const std::string& section, const std::string& key, int32_t def) {
  std::lock_guard lock(m_lock);
  Refresh();
  auto s = m_store.find(section);
  if (s == m_store.end()) return def;
  auto v = s->second.find(key);
  if (v == s->second.end()) return def;
  if (auto* n = std::get_if<int32_t>(&v->second)) return *n;
  // A number stored as text reads as its value, as the registry profile does.
  const std::string& text = std::get<std::string>(v->second);
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() ? static_cast<int32_t>(value) : def;
}

std::string Settings::GetString(const std::string& section, const std::string& key,
                                const std::string& def) {
  std::lock_guard lock(m_lock);
  Refresh();
  auto s = m_store.find(section);
  if (s == m_store.end()) return def;
  auto v = s->second.find(key);
  if (v == s->second.end()) return def;
  if (auto* n = std::get_if<int32_t>(&v->second)) return std::to_string(*n);
  return std::get<std::string>(v->second);
}

bool Settings::HasValue(const std::string& section, const std::string& key) {
  std::lock_guard lock(m_lock);
  Refresh();
  auto s = m_store.find(section);
  return s != m_store.end() && s->second.count(key) != 0;
}

std::vector<std::string> Settings::Keys(const std::string& section) {
  std::lock_guard lock(m_lock);
  Refresh();
  std::vector<std::string> keys;
  auto s = m_store.find(section);
  if (s != m_store.end())
    for (const auto& [k, v] : s->second) keys.push_back(k);
  return keys;
}

bool Settings::WriteInt(const std::string& section, const std::string& key, int32_t value) {
  return Modify([&](Store& s) {
    s[section][key] = value;
    return true;
  });
}

bool Settings::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  return Modify([&](Store& s) {
    s[section][key] = value;
    return true;
  });
}

bool Settings::DeleteValue(const std::string& section, const std::string& key) {
  return Modify([&](Store& s) {
    auto it = s.find(section);
    return it != s.end() && it->second.erase(key) > 0;
  });
}

bool Settings::DeleteSection(const std::string& section) {
  return Modify([&](Store& s) { return s.erase(section) > 0; });
}

std::optional<SetAsideStore> Settings::TakeSetAside() {
  std::optional<SetAsideStore> taken;
  Modify([&](Store& s) {
    auto note = s.find(kNoteSection);
    if (note == s.end()) return false;
    SetAsideStore aside;
    if (auto* kept = std::get_if<std::string>(&note->second[kNoteKept])) aside.kept = *kept;
    if (auto* why = std::get_if<std::string>(&note->second[kNoteReason])) aside.reason = *why;
    taken = aside;
    s.erase(note);
    return true;
  });
  return taken;
}

std::string Settings::ExportXml() {
  std::lock_guard lock(m_lock);
  Refresh();
  return ToXml(m_store);
}

fs::path Settings::DefaultPath() {
  if (const char* env = std::getenv("CORVANE_SETTINGS"); env && *env) return env;
  return ConfigFolder() / "Velmar Verizireda" / "Corvane" / "settings.xml";
}

namespace {
std::mutex g_instanceLock;
std::unique_ptr<Settings>& InstanceSlot() {
  static std::unique_ptr<Settings> instance;
  return instance;
}
}  // namespace

Settings& Settings::Instance() {
  std::lock_guard lock(g_instanceLock);
  auto& slot = InstanceSlot();
  if (!slot) slot = std::make_unique<Settings>(DefaultPath());
  return *slot;
}

fs::path Settings::SetInstancePath(fs::path file) {
  std::lock_guard lock(g_instanceLock);
  auto& slot = InstanceSlot();
  fs::path old = slot ? slot->Path() : DefaultPath();
  // The old object stays alive: callers may still hold a reference to it.
  static std::vector<std::unique_ptr<Settings>> retired;
  if (slot) retired.push_back(std::move(slot));
  slot = std::make_unique<Settings>(std::move(file));
  return old;
}

}  // namespace platform

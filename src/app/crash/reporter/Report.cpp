/*
 * Packs a crash report into a zip archive with libzip and reads its key data back.
 * WriteReportArchive turns each file into a memory buffer, adds it under a unique name and records
 * it as an Entry, then Manifest describes the outcome as report.xml, which is added last. libzip
 * reads the buffers only in zip_close, so they have to outlive it. ReadReportArchive opens only
 * report.xml and takes the guid, version and properties from it.
 */
#include "app/crash/reporter/Report.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <pugixml.hpp>
#include <set>
#include <sstream>

namespace crashreport {

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const fs::path& path, std::string& data, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) {
    why = "read error";
    return false;
  }
  data = s.str();
  return true;
}

// The first user of a name keeps it and later ones get a number before the extension: a second
// "trace.log" becomes "trace-2.log", a third "trace-3.log". Results go into used as well, so a
// later file really called "trace-2.log" cannot collide. An empty name becomes "file".
std::string UniqueName(const std::string& wanted, std::set<std::string>& used) {
  std::string name = wanted.empty() ? "file" : wanted;
  if (used.insert(name).second) return name;
  fs::path p(name);
  std::string stem = p.stem().string(), ext = p.extension().string();
  for (int i = 2;; ++i) {
    std::string candidate = stem + "-" + std::to_string(i) + ext;
    if (used.insert(candidate).second) return candidate;
  }
}

zip_t* OpenArchive(const fs::path& path, int flags, std::string& error) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), flags, &code);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
  }
  return za;
}

struct Entry {
  std::string name, description, source;
};

std::string Manifest(const Report& r, const std::vector<Entry>& entries,
                     const std::vector<std::string>& missing) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  auto root = doc.append_child("CrashReport");
  root.append_child("Application").text() = crash::kApplicationName;
  root.append_child("Version").text() = r.version.c_str();
  root.append_child("Subject").text() = crash::ReportSubject(r.version).c_str();
  root.append_child("Guid").text() = r.guid.c_str();
  auto props = root.append_child("Properties");
  for (const auto& [name, value] : r.properties) {
    auto p = props.append_child("Property");
    p.append_attribute("name") = name.c_str();
    p.append_attribute("value") = value.c_str();
  }
  auto files = root.append_child("Files");
  for (const auto& e : entries) {
    auto f = files.append_child("File");
    f.append_attribute("name") = e.name.c_str();
    f.append_attribute("description") = e.description.c_str();
    if (!e.source.empty()) f.append_attribute("source") = e.source.c_str();
  }
  if (!missing.empty() || !r.notes.empty()) {
    auto notes = root.append_child("Notes");
    for (const auto& n : r.notes) notes.append_child("Note").text() = n.c_str();
    for (const auto& m : missing) notes.append_child("Note").text() = m.c_str();
  }
  std::ostringstream out;
  doc.save(out, "  ");
  return out.str();
}

}  // namespace

bool WriteReportArchive(const Report& report, const fs::path& zipPath, std::string& error) {
  zip_t* za = OpenArchive(zipPath, ZIP_CREATE | ZIP_TRUNCATE, error);
  if (!za) return false;
  // The buffers must live until zip_close, which reads them.
  std::deque<std::string> buffers;
  std::vector<Entry> entries;
  std::vector<std::string> missing;
  // Taken from the start, so a collected file of that name is stored as "report-2.xml" and cannot
  // be replaced by the manifest.
  std::set<std::string> used = {"report.xml"};
  auto add = [&](const std::string& name, const std::string& data) {
    // The last argument 0 leaves the memory with the caller, and libzip keeps only the pointer. A
    // deque does not move its elements when it grows at the end, so earlier pointers stay valid.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (!src) return false;
    if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      return false;
    }
    return true;
  };
  bool ok = true;
  for (const auto& f : report.files) {
    std::string why;
    if (!f.source.empty()) {
      buffers.emplace_back();
      if (!ReadWhole(f.source, buffers.back(), why)) {
        buffers.pop_back();
        // The name is not claimed and no Entry is made, so the file shows up only as a note.
        missing.push_back(f.description + " \"" + f.source.string() + "\" not included: " + why);
        continue;
      }
    } else {
      buffers.push_back(f.content);
    }
    std::string name = UniqueName(f.name, used);
    if (!add(name, buffers.back())) {
      ok = false;
      break;
    }
    entries.push_back({name, f.description, f.listSource ? f.source.string() : ""});
  }
  if (ok) {
    // Built after the loop, so it lists just the files that were added and notes those that could
    // not be read.
    buffers.push_back(Manifest(report, entries, missing));
    ok = add("report.xml", buffers.back());
  }
  if (!ok) {
    error = zip_strerror(za);
    zip_discard(za);
    return false;
  }
  if (zip_close(za) != 0) {
    error = zip_strerror(za);
    // A failed zip_close leaves the archive open, so it still has to be released.
    zip_discard(za);
    return false;
  }
  return true;
}

bool ReadReportArchive(const fs::path& zipPath, Report& report, std::string& error) {
  zip_t* za = OpenArchive(zipPath, ZIP_RDONLY, error);
  if (!za) return false;
  std::string xml;
  zip_stat_t st;
  zip_file_t* f = nullptr;
  if (zip_stat(za, "report.xml", 0, &st) == 0 && (f = zip_fopen(za, "report.xml", 0))) {
    xml.resize(st.size);
    // A short read empties the text, which then fails to parse and ends in the same error as a
    // missing entry.
    if (zip_fread(f, xml.data(), st.size) != static_cast<zip_int64_t>(st.size)) xml.clear();
    zip_fclose(f);
  }
  zip_discard(za);
  pugi::xml_document doc;
  auto root = doc.load_string(xml.c_str()) ? doc.child("CrashReport") : pugi::xml_node();
  if (!root) {
    error = "the archive holds no report.xml";
    return false;
  }
  report.guid = root.child_value("Guid");
  report.version = root.child_value("Version");
  // Cleared so that a reused Report does not gather properties twice; files and notes are left as
  // they are.
  report.properties.clear();
  for (auto p : root.child("Properties").children("Property"))
    report.properties.emplace_back(p.attribute("name").as_string(),
                                   p.attribute("value").as_string());
  return true;
}

}  // namespace crashreport

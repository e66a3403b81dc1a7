#pragma once
// Shared by the scheduler's tests: a log whose lines the test reads back,
// and project documents built from text.
#include <memory>
#include <string>

#include "appbase/log/LogFile.h"
#include "appbase/xml/XmlDocument.h"
#include "support/TestSupport.h"

namespace scheduler_test {

class TestLog {
 public:
  TestLog() : log(std::make_shared<CLogFile>(m_dir.path().string(), "Test", 4)) {}
  // Everything written so far.
  std::string Text() {
    log->Flush();
    std::string text;
    for (const auto& p : log->GetLogFilePaths()) text += testing_support::ReadFile(p);
    return text;
  }
  bool Contains(const std::string& piece) { return Text().find(piece) != std::string::npos; }
  CLogFile* get() { return log.get(); }

 private:
  testing_support::TempDir m_dir;

 public:
  std::shared_ptr<CLogFile> log;
};

// A document whose root "Settings" holds `body`.
inline std::unique_ptr<XmlDocument> DocumentOf(const std::string& body) {
  auto doc = std::make_unique<XmlDocument>();
  doc->LoadXml("<?xml version=\"1.0\"?><Settings>" + body + "</Settings>");
  return doc;
}

inline std::unique_ptr<XmlDocument> EmptyDocument() {
  auto doc = std::make_unique<XmlDocument>();
  doc->Create("Settings");
  return doc;
}

// The XML of the root's children, without indentation.
inline std::string RootXml(XmlDocument& doc) {
  return doc.GetDocumentElement()->GetInnerXml();
}

}  // namespace scheduler_test

#pragma once
// Shared by the scheduler's dialog tests: the offscreen application, a
// scripted prompt that records message boxes, and screenshots.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "platform/Prompt.h"
#include "ui/QtTestMain.h"

namespace dialog_test {

// Pictures for a person to look at: <build>/screenshots/<name>.png.
inline void Screenshot(QWidget& w, const std::string& name) {
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::filesystem::path bin = n > 0 ? std::filesystem::path(exe).parent_path() : ".";
  auto folder = bin.parent_path() / "screenshots";
  std::filesystem::create_directories(folder);
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  w.render(&image);
  ASSERT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string()), "PNG"));
}

// Installs a scripted prompt for the test's life.
class PromptScope {
 public:
  PromptScope()
      : prompt(std::make_shared<platform::ScriptedPrompt>()), m_old(platform::SetPrompt(prompt)) {}
  ~PromptScope() { platform::SetPrompt(m_old); }
  // The texts asked so far.
  std::vector<std::string> Texts() {
    std::vector<std::string> t;
    for (const auto& q : prompt->Questions()) t.push_back(q.text);
    return t;
  }
  std::string Last() {
    auto t = Texts();
    return t.empty() ? std::string() : t.back();
  }
  std::shared_ptr<platform::ScriptedPrompt> prompt;

 private:
  std::shared_ptr<platform::Prompt> m_old;
};

template <class W>
W* Find(QWidget& parent, const char* id) {
  W* w = parent.findChild<W*>(id);
  EXPECT_NE(w, nullptr) << id;
  return w;
}

}  // namespace dialog_test

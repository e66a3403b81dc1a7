#pragma once
// Message boxes and questions asked by code that is not a dialog. The window
// layer asks on the UI thread; without one, the question is written to the
// standard error stream and answered with the box's default.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Box kinds and answers, with the values of the message-box convention.
enum PromptFlags : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_TYPEMASK = 0xF,
};
enum PromptAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class Prompt {
 public:
  virtual ~Prompt() = default;
  // Shows `text` and waits for the answer.
  virtual int Ask(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // Shows `text` without waiting for it to be dismissed.
  virtual void Notify(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// The answer a box gives when nobody is there to answer it.
int DefaultAnswer(unsigned flags);

class ConsolePrompt final : public Prompt {
 public:
  int Ask(const std::string& text, const std::string& caption, unsigned flags) override;
  void Notify(const std::string& text, const std::string& caption, unsigned flags) override;
};

// Answers from a script and records every question (tests).
class ScriptedPrompt final : public Prompt {
 public:
  struct Asked {
    std::string text;
    std::string caption;
    unsigned flags;
    bool waited;
  };
  void QueueAnswer(int answer);
  int Ask(const std::string& text, const std::string& caption, unsigned flags) override;
  void Notify(const std::string& text, const std::string& caption, unsigned flags) override;
  std::vector<Asked> Questions();

 private:
  std::mutex m_lock;
  std::deque<int> m_answers;
  std::vector<Asked> m_asked;
};

Prompt& GetPrompt();
std::shared_ptr<Prompt> SetPrompt(std::shared_ptr<Prompt> prompt);

}  // namespace platform

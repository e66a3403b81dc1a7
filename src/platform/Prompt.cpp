#include "platform/Prompt.h"

#include <atomic>
#include <cstdio>

namespace platform {

int DefaultAnswer(unsigned flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

int ConsolePrompt::Ask(const std::string& text, const std::string& caption, unsigned flags) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  return DefaultAnswer(flags);
}

void ConsolePrompt::Notify(const std::string& text, const std::string& caption, unsigned flags) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void ScriptedPrompt::QueueAnswer(int answer) {
  std::lock_guard lock(m_lock);
  m_answers.push_back(answer);
}

int ScriptedPrompt::Ask(const std::string& text, const std::string& caption, unsigned flags) {
  std::lock_guard lock(m_lock);
  m_asked.push_back({text, caption, flags, true});
  if (m_answers.empty()) return DefaultAnswer(flags);
  int answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

void ScriptedPrompt::Notify(const std::string& text, const std::string& caption, unsigned flags) {
  std::lock_guard lock(m_lock);
  m_asked.push_back({text, caption, flags, false});
}

std::vector<ScriptedPrompt::Asked> ScriptedPrompt::Questions() {
  std::lock_guard lock(m_lock);
  return m_asked;
}

namespace {
std::shared_ptr<Prompt>& PromptSlot() {
  static std::shared_ptr<Prompt> prompt = std::make_shared<ConsolePrompt>();
  return prompt;
}
}  // namespace

Prompt& GetPrompt() {
  return *std::atomic_load(&PromptSlot());
}

std::shared_ptr<Prompt> SetPrompt(std::shared_ptr<Prompt> prompt) {
  if (!prompt) prompt = std::make_shared<ConsolePrompt>();
  // Replaced prompts stay alive: a thread may still be asking one.
  static std::mutex retiredLock;
  static std::vector<std::shared_ptr<Prompt>> retired;
  auto old = std::atomic_exchange(&PromptSlot(), std::move(prompt));
  std::lock_guard lock(retiredLock);
  retired.push_back(old);
  return old;
}

}  // namespace platform

// A camera's series reports its progress without waiting on the window.
#include <gtest/gtest.h>

#include "cameras/shared/SeriesSupport.h"
#include "platform/MessageTarget.h"

namespace {

// A window whose Send would block the worker until the UI answers.
class CountingTarget : public platform::MessageTarget {
 public:
  using platform::MessageTarget::Post;
  using platform::MessageTarget::Send;
  bool Post(platform::Message message) override {
    posted.push_back(std::move(message));
    return true;
  }
  intptr_t Send(platform::Message) override {
    ++sent;
    return 0;
  }
  std::vector<platform::Message> posted;
  int sent = 0;
};

TEST(SeriesProgress, IsPostedNeverSent) {
  CountingTarget target;
  PostProgress(&target, -1, 40);
  PostProgress(&target, 3, 100);
  EXPECT_EQ(target.sent, 0) << "a series waited on the window for its progress";
  ASSERT_EQ(target.posted.size(), 2u);
  EXPECT_EQ(target.posted[0].id, platform::WM_PROGRESS);
  EXPECT_EQ(static_cast<intptr_t>(target.posted[0].wParam), -1);
  EXPECT_EQ(target.posted[0].lParam, 40);
  EXPECT_EQ(static_cast<intptr_t>(target.posted[1].wParam), 3);
  PostProgress(nullptr, 0, 0);  // no window: nothing, no crash
}

}  // namespace

// Pairing the engine's clipboard requests with the module's reports of the calls that made them.
#include "platform/gtk/clipboard_askers.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/clipboard_read_protocol.h"

namespace zelk::platform::gtk {
namespace {

WebKitUserMessage* asking(guint64 id, bool top, const char* url) {
  return WEBKIT_USER_MESSAGE(g_object_ref_sink(
      webkit_user_message_new(clipboard::kAskingMessage, g_variant_new(clipboard::kAskingFormat, id, top, url))));
}

WebKitUserMessage* done(guint64 id) {
  return WEBKIT_USER_MESSAGE(
      g_object_ref_sink(webkit_user_message_new(clipboard::kDoneMessage, g_variant_new(clipboard::kDoneFormat, id))));
}

bool feed(ClipboardAskers& askers, WebKitUserMessage* message) {
  const bool taken = askers.message(message);
  g_object_unref(message);
  return taken;
}

TEST(ClipboardAskers, EachRequestGetsTheOldestOpenCallAndEndedCallsAreGone) {
  ClipboardAskers askers;
  EXPECT_FALSE(askers.take()) << "a request no call announced names no document";

  ASSERT_TRUE(feed(askers, asking(1, false, "https://ads.example/frame")));
  ASSERT_TRUE(feed(askers, asking(2, true, "https://app.zelk.kr/")));
  auto first = askers.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->url, "https://ads.example/frame");
  EXPECT_FALSE(first->top);
  auto second = askers.take();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->top);
  EXPECT_FALSE(askers.take()) << "a report answers one request only";

  // A call that made no request (the engine refused it by itself) leaves nothing behind for the
  // next request, which another document may make.
  feed(askers, asking(3, true, "https://app.zelk.kr/"));
  feed(askers, done(3));
  EXPECT_FALSE(askers.take());

  // The end of a call already paired with its request is harmless.
  feed(askers, asking(4, true, "https://app.zelk.kr/"));
  EXPECT_TRUE(askers.take());
  feed(askers, done(4));
  feed(askers, asking(5, false, "https://app.zelk.kr/frame"));
  feed(askers, done(4));
  auto fifth = askers.take();
  ASSERT_TRUE(fifth);
  EXPECT_FALSE(fifth->top);

  feed(askers, asking(6, true, "https://app.zelk.kr/"));
  askers.clear();
  EXPECT_FALSE(askers.take()) << "the web process ended";
}

TEST(ClipboardAskers, OtherAndMalformedMessages) {
  ClipboardAskers askers;
  auto* other = WEBKIT_USER_MESSAGE(g_object_ref_sink(webkit_user_message_new("zelk-guard.ready", nullptr)));
  EXPECT_FALSE(feed(askers, other));
  // Ours by name, with parameters of the wrong shape: taken and ignored.
  auto* bad = WEBKIT_USER_MESSAGE(g_object_ref_sink(
      webkit_user_message_new(clipboard::kAskingMessage, g_variant_new("(sb)", "https://app.zelk.kr/", TRUE))));
  EXPECT_TRUE(feed(askers, bad));
  auto* empty = WEBKIT_USER_MESSAGE(g_object_ref_sink(webkit_user_message_new(clipboard::kDoneMessage, nullptr)));
  EXPECT_TRUE(feed(askers, empty));
  EXPECT_FALSE(askers.take());
}

}  // namespace
}  // namespace zelk::platform::gtk

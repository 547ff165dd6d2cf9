/*
 * Pins down how ErrorContainer and the payload events behave as values: copying an error keeps its
 * three numbers and drops its text, codeText renders the packed code as five digits, and each
 * event type carries a fixed numeric id.
 */
#include "base/Event.h"

#include <gtest/gtest.h>

#include "base/ErrorContainer.h"

namespace Quillmoran {
namespace {

TEST(ErrorContainerTest, CopiesKeepTheNumbersAndDropTheText) {
  const ErrorContainer original(5, 9, 0, "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT");
  const ErrorContainer copy = original;
  EXPECT_EQ(copy.category, 5);
  EXPECT_EQ(copy.subcode, 9);
  EXPECT_EQ(copy.detail, 0);
  EXPECT_TRUE(copy.text.empty());

  ErrorContainer assigned(1, 1, 1, "old text");
  assigned = original;
  // code() packs the category ahead of two-digit subcode and detail fields, so 5, 9, 0 gives
  // 5*10000 + 9*100 + 0 = 50900.
  EXPECT_EQ(assigned.code(), 50900);
  EXPECT_TRUE(assigned.text.empty());

  // Carried by an event: the numbers travel, the text does not.
  const EventError event(EVENT_ERROR, original);
  EXPECT_EQ(event.error.code(), 50900);
  EXPECT_TRUE(event.error.text.empty());
}

TEST(ErrorContainerTest, CodeTextHasFiveDigits) {
  struct Case {
    ErrorContainer error;
    const char* text;
  } cases[] = {
      {{3, 1, 0}, "30100"}, {{1, 4, 15}, "10415"}, {{2, 1, 6}, "20106"},
      {{0, 0, 0}, "00000"}, {{0, 1, 2}, "00102"},
  };
  // A zero category keeps its leading zeros, so 0, 1, 2 reads 00102 and not 102.
  for (const Case& c : cases) EXPECT_EQ(c.error.codeText(), c.text);
}

TEST(EventTest, PayloadsKeepTheirIdsAndOrder) {
  const EventRatio ratio(25.0, 100.0, 512.0);  // (done, total, speed)
  EXPECT_EQ(ratio.id, EVENT_PROGRESS);
  EXPECT_EQ(ratio.done, 25.0);
  EXPECT_EQ(ratio.total, 100.0);
  EXPECT_EQ(ratio.speed, 512.0);

  // The ids are compared as plain numbers, so renumbering the event enum fails here.
  EXPECT_EQ(EventUIStarted(nullptr).id, 3);
  EXPECT_EQ(EventURLPathID("u", 1, "d", 2).id, 47);
  EXPECT_EQ(DownloadProgressEvent(1, 2, 3, 4).id, 30);
  EXPECT_EQ(EventDownloadStepProgress(1, 2, 500, 4).id, 27);

  const EventCallbacks callbacks(EVENT_NETWORK_PROBLEM,
                                 {makeEvent<Event>(EVENT_EXIT), makeEvent<Event>(EVENT_OPTIONS_SAVED)});
  ASSERT_EQ(callbacks.callbacks.size(), 2u);
  EXPECT_EQ(callbacks.callbacks[0]->id, 41);
  EXPECT_EQ(callbacks.callbacks[1]->id, 25);
}

}  // namespace
}  // namespace Quillmoran

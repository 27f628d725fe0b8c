#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "analysis/Details.h"
#include "report/JsonWriter.h"
#include "analysis/NodeStore.h"
#include "report/OutputSink.h"
#include "ReadAll.h"
#include "report/Report.h"

namespace kelvast {
namespace {

using test::ReadAll;

int CompareBytes(std::string_view a, std::string_view b)
{
    return a.compare(b);
}

// The reason of a failed write is left in errno, whether the write itself
// or the last flush failed.
TEST(Writers, AFailedWriteLeavesItsReasonInErrno)
{
    for (const int rows : {3, 5000}) {
        SCOPED_TRACE(rows);
        TNodeStore store;
        const NodeId r = store.Add(NoNode, "R", 0, true);
        for (int i = 0; i < rows; ++i)
            store.Add(r, "some file name " + std::to_string(i), i, false);
        TReportFormat format;
        format.compareNames = CompareBytes;
        for (const bool json : {false, true}) {
            std::FILE* full = std::fopen("/dev/full", "w");
            if (!full)
                GTEST_SKIP() << "no /dev/full";
            errno = 0;
            EXPECT_FALSE(json ? WriteJson(full, store)
                              : WriteReportTable(full, store, r, TSortKey::None, format));
            EXPECT_EQ(errno, ENOSPC) << (json ? "JSON" : "report");
            std::fclose(full);
        }
    }
}

// Short pieces gather in the buffer, long ones go out as they are: all of
// them come out in the order they were put, across full buffers too.
TEST(OutputSink, PiecesComeOutInOrder)
{
    const std::string longPiece(40000, 'L'), longerPiece(200000, 'M'), line(100, 's');
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string expected;
    {
        TOutputSink sink(f);
        const auto put = [&](std::string_view text) {
            sink.Put(text);
            expected.append(text);
        };
        put("head ");
        sink.Put('c');
        expected.push_back('c');
        put(longPiece);
        for (int i = 0; i < 1000; ++i)  // past a full buffer
            put(line + std::to_string(i));
        put(longerPiece);
        put(longPiece);
        put("tail");
        EXPECT_TRUE(sink.Finish());
    }
    EXPECT_EQ(ReadAll(f), expected);
    std::fclose(f);
}

// Finish reports the first failure's reason whatever errno says by then,
// and a stream that had failed before it was handed over.
TEST(OutputSink, FinishGivesTheFirstFailuresReason)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    {
        TOutputSink sink(full);
        sink.Put(std::string(100000, 'x'));
        EXPECT_TRUE(sink.Failed());
        sink.Put("more");
        errno = EINVAL;
        EXPECT_FALSE(sink.Finish());
        EXPECT_EQ(errno, ENOSPC);
    }
    std::fclose(full);

    std::FILE* reading = std::fopen("/dev/null", "r");
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(std::fputc('x', reading), EOF);
    {
        TOutputSink sink(reading);
        EXPECT_FALSE(sink.Failed());
        errno = 0;
        EXPECT_FALSE(sink.Finish());
        EXPECT_EQ(errno, EIO);
    }
    std::fclose(reading);
}

}  // namespace
}  // namespace kelvast

/*
 * Checks CaptureRequest::parse, which takes the --capture KIND and --upload options out of an
 * argument list and leaves every other argument in `remaining`. Each case gives the arguments and
 * either the expected requested flag, kind, upload flag and remaining list, or that `error` comes
 * back non-empty. Each accepted request is also parsed a second time from request.arguments() plus
 * `remaining`, and that must give the same values.
 */
#include "capturerequest.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

// When `error` is true, the remaining fields are not checked.
struct ParseCase
{
    const char *name;
    QStringList arguments;
    bool requested;
    CaptureKind kind;
    bool upload;
    QStringList remaining;
    bool error;
};

class CaptureRequestParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(CaptureRequestParseTest, SplitsOptionsFromFiles)
{
    const ParseCase &c = GetParam();
    const CaptureRequest request = CaptureRequest::parse(c.arguments);
    // A non-empty error string is the only sign of failure; it is printed so a failing case can be
    // read.
    EXPECT_EQ(!request.error.isEmpty(), c.error) << request.error.toStdString();
    if (c.error)
        return;
    EXPECT_EQ(request.requested, c.requested);
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.upload, c.upload);
    EXPECT_EQ(request.remaining, c.remaining);
    // What travels to a running instance means the same there.
    const CaptureRequest again = CaptureRequest::parse(request.arguments() + request.remaining);
    EXPECT_EQ(again.requested, c.requested);
    EXPECT_EQ(again.kind, c.kind);
    EXPECT_EQ(again.upload, c.upload);
}

const QString kPhoto = QStringLiteral("/home/u/a.jpg");

// The cases show several rules. "-u" is not taken for --upload, and "window" means ActiveWindow.
// Kind names match case-sensitively. A path after --capture is an error rather than a file. A
// second --capture is an error, and so is --upload without --capture.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CaptureRequestParseTest,
    ::testing::Values(
        ParseCase{
            "FilesOnly", {kPhoto, "-u"}, false, CaptureKind::Region, false, {kPhoto, "-u"}, false},
        ParseCase{"Region", {"--capture", "region"}, true, CaptureKind::Region, false, {}, false},
        ParseCase{"WindowUpload",
                  {"--capture", "window", "--upload"},
                  true,
                  CaptureKind::ActiveWindow,
                  true,
                  {},
                  false},
        ParseCase{"UploadFirst",
                  {"--upload", "--capture", "screen"},
                  true,
                  CaptureKind::Screen,
                  true,
                  {},
                  false},
        ParseCase{"WithFiles",
                  {kPhoto, "--capture", "screen"},
                  true,
                  CaptureKind::Screen,
                  false,
                  {kPhoto},
                  false},
        ParseCase{
            "UnknownKind", {"--capture", "icon"}, false, CaptureKind::Region, false, {}, true},
        ParseCase{"KindCaseMatters",
                  {"--capture", "Region"},
                  false,
                  CaptureKind::Region,
                  false,
                  {},
                  true},
        ParseCase{"MissingKind", {"--capture"}, false, CaptureKind::Region, false, {}, true},
        ParseCase{
            "KindIsAFile", {"--capture", kPhoto}, false, CaptureKind::Region, false, {}, true},
        ParseCase{"Twice",
                  {"--capture", "region", "--capture", "screen"},
                  false,
                  CaptureKind::Region,
                  false,
                  {},
                  true},
        ParseCase{
            "UploadAlone", {"--upload", kPhoto}, false, CaptureKind::Region, false, {}, true}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

} // namespace

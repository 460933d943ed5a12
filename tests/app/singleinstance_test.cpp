/*
 * Tests SingleInstance, which lets a later start of the program pass its command line over a local
 * socket to the running one. The tests cover the round trip from handOver to argumentsReceived,
 * refusal to take over a live listener, removal of the socket file, timeouts, replacement of stale
 * leftovers, and resistance to malformed peers. They also cover the request framing of
 * detail::encodeArguments and decodeArguments, and AbsoluteArguments, which makes file names
 * absolute while keeping switches. Hand-built frames hold a four-byte header, a big-endian payload
 * size, then a count and length-prefixed UTF-8 strings.
 */
#include "singleinstance.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

using namespace lumenbox;

namespace {

QByteArray u32(quint32 value)
{
    char bytes[4];
    // Big-endian order, e.g. u32(5) gives the bytes 00 00 00 05.
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

QByteArray frame(const QByteArray &payload)
{
    // The size counts the payload only, not the 8 bytes before it: frame(u32(0)) is the header, 00
    // 00 00 04, then 00 00 00 00.
    return QByteArrayLiteral("LBX\x01") + u32(quint32(payload.size())) + payload;
}

// What a crashed instance leaves behind: a socket file with nobody listening.
bool makeDeadSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for the terminating zero, hence >= rather than >.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // bind() creates the socket file. Closing without listen() or unlink() leaves a file that
    // refuses every connection.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    return QTest::qWaitFor(condition, ms);
}

struct SingleInstanceTest : ::testing::Test
{
    // A fresh folder per test, so no socket file carries over between tests.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("lumenbox.sock")); }
};

} // namespace

TEST_F(SingleInstanceTest, SecondStartHandsItsArgumentsToTheFirst)
{
    SingleInstance first(path());
    ASSERT_TRUE(first.listen()) << first.errorString().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    SingleInstance second(path());
    // A space, non-ASCII letters and characters outside Latin-1 must arrive unchanged.
    const QStringList arguments{QStringLiteral("/pictures/sea side.jpg"),
                                QStringLiteral("/pictures/schön_ß_日本.png")};
    EXPECT_TRUE(second.handOver(arguments)) << second.errorString().toStdString();
    // Delivery is asynchronous; the wait spins the event loop until the listener has emitted.
    ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);

    // The listener keeps serving: a later start, with an empty command line, gets through.
    SingleInstance third(path());
    EXPECT_TRUE(third.handOver({}));
    ASSERT_TRUE(waitFor([&] { return received.count() == 2; }));
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList());
}

TEST_F(SingleInstanceTest, ASecondListenerDoesNotTakeOverARunningOne)
{
    SingleInstance first(path());
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    SingleInstance second(path());
    // The second listen fails while the first is alive, and the path still leads to the first, as
    // the hand-over below shows.
    EXPECT_FALSE(second.listen());
    EXPECT_FALSE(second.errorString().isEmpty());

    EXPECT_TRUE(SingleInstance(path()).handOver({QStringLiteral("/a.jpg")}));
    ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
}

TEST_F(SingleInstanceTest, TheSocketGoesAwayWithTheInstance)
{
    {
        SingleInstance first(path());
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(QFileInfo::exists(path()));
    }
    // Destroying the listening instance removes its socket file.
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(SingleInstanceTest, NobodyListeningFailsQuickly)
{
    for (const bool deadSocket : {false, true}) {
        SCOPED_TRACE(deadSocket ? "dead socket file" : "no file");
        if (deadSocket) {
            ASSERT_TRUE(makeDeadSocket(path()));
        }
        QElapsedTimer clock;
        clock.start();
        SingleInstance second(path());
        // The timeout allows 5000 ms, yet the call must fail within 1000: a missing file or a
        // refused connection fails at once instead of waiting out the timeout.
        EXPECT_FALSE(second.handOver({QStringLiteral("/a.jpg")}, 5000));
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_FALSE(second.errorString().isEmpty());
    }
}

TEST_F(SingleInstanceTest, AListenerThatNeverAnswersTimesOut)
{
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(path()));
    SingleInstance second(path());
    QElapsedTimer clock;
    clock.start();
    // The mute server accepts but never answers, so handOver waits its full 300 ms; the lower
    // bound of 250 shows it really waited.
    EXPECT_FALSE(second.handOver({QStringLiteral("/a.jpg")}, 300));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(SingleInstanceTest, TooLongACommandLineIsNotSent)
{
    SingleInstance first(path());
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    // Two strings of 614,400 ASCII characters each, about 1.2 MB once encoded, which handOver
    // refuses before anything reaches the listener.
    const QStringList huge{QString(600 * 1024, u'x'), QString(600 * 1024, u'y')};
    SingleInstance second(path());
    EXPECT_FALSE(second.handOver(huge));
    EXPECT_FALSE(second.errorString().isEmpty());
    // Gives the listener one turn of the event loop to emit, should anything have arrived.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);
}

// What may lie at the socket path when the first instance starts.
enum class Leftover { None, DeadSocket, PlainFile, DanglingLink };

class SingleInstanceStale : public SingleInstanceTest,
                            public ::testing::WithParamInterface<Leftover>
{
};

TEST_P(SingleInstanceStale, IsReplacedByListen)
{
    // Each leftover is put at the socket path before listen(), which must replace it.
    switch (GetParam()) {
    case Leftover::None:
        break;
    case Leftover::DeadSocket:
        ASSERT_TRUE(makeDeadSocket(path()));
        break;
    case Leftover::PlainFile:
        test::writeFile(path(), "left over");
        break;
    case Leftover::DanglingLink:
        // A symbolic link whose target does not exist.
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), path()));
        break;
    }
    SingleInstance first(path());
    ASSERT_TRUE(first.listen()) << first.errorString().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    EXPECT_TRUE(SingleInstance(path()).handOver({QStringLiteral("/b.png")}));
    ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("/b.png")});
}

INSTANTIATE_TEST_SUITE_P(Leftovers, SingleInstanceStale,
                         ::testing::Values(Leftover::None, Leftover::DeadSocket,
                                           Leftover::PlainFile, Leftover::DanglingLink));

TEST_F(SingleInstanceTest, AFolderAtTheSocketPathIsLeftAlone)
{
    // A directory at the socket path makes listen() fail, and the directory itself must survive.
    ASSERT_TRUE(QDir().mkpath(path()));
    SingleInstance first(path());
    EXPECT_FALSE(first.listen());
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

// Peers that send something other than a request.
struct BadPeer
{
    const char *name;
    // Bytes the peer writes; empty means it connects and stays silent.
    QByteArray bytes;
};

class SingleInstancePeers : public SingleInstanceTest, public ::testing::WithParamInterface<BadPeer>
{
};

TEST_P(SingleInstancePeers, AreDroppedWithoutHarm)
{
    SingleInstance first(path());
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    QLocalSocket peer;
    peer.connectToServer(path());
    ASSERT_TRUE(peer.waitForConnected(2000));
    // A silent peer writes nothing and stays connected through the hand-over below.
    if (!GetParam().bytes.isEmpty()) {
        peer.write(GetParam().bytes);
        ASSERT_TRUE(peer.waitForBytesWritten(2000));
        // Cut off, never answered.
        EXPECT_TRUE(waitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
        // The listener sends no reply before cutting a bad peer off.
        EXPECT_EQ(peer.bytesAvailable(), 0);
    }

    // A real start still gets through, while a silent peer is still connected.
    EXPECT_TRUE(SingleInstance(path()).handOver({QStringLiteral("/c.gif")}));
    ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("/c.gif")});
    QCoreApplication::processEvents();
    // A further event-loop turn must not bring a second signal from any of the bad peers.
    EXPECT_EQ(received.count(), 1);
}

// Oversized declares a payload of 0x7fffffff bytes; CountTooLarge claims 1000 strings with none
// sent; StringPastTheEnd gives length 50 with only 3 bytes; BadUtf8 sends 0xc3 followed by a byte
// that is not a continuation; TwoRequests sends two frames on one connection.
INSTANTIATE_TEST_SUITE_P(
    Garbage, SingleInstancePeers,
    ::testing::Values(BadPeer{"Silent", {}},
                      BadPeer{"HttpRequest",
                              QByteArrayLiteral("GET / HTTP/1.1\r\nHost: x\r\n\r\n")},
                      BadPeer{"Oversized", QByteArrayLiteral("LBX\x01") + u32(0x7fffffff)},
                      BadPeer{"CountTooLarge", frame(u32(1000))},
                      BadPeer{"StringPastTheEnd", frame(u32(1) + u32(50) + "abc")},
                      BadPeer{"BadUtf8", frame(u32(1) + u32(2) + "\xc3\x28")},
                      BadPeer{"TwoRequests", frame(u32(0)) + frame(u32(0))}),
    [](const auto &info) { return std::string(info.param.name); });

struct FrameCase
{
    const char *name;
    QByteArray request;
    bool valid;
    QStringList arguments;
};

class SingleInstanceFrames : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(SingleInstanceFrames, DecodeOnlyWholeWellFormedRequests)
{
    const FrameCase &c = GetParam();
    // The "unchanged" entry shows that a failed decode leaves the output list untouched.
    QStringList arguments{QStringLiteral("unchanged")};
    // The result must match the case, and on success the output must hold exactly the case's
    // strings.
    EXPECT_EQ(detail::decodeArguments(c.request, arguments), c.valid);
    EXPECT_EQ(arguments, c.valid ? c.arguments : QStringList{QStringLiteral("unchanged")});
}

// SizeTooSmall declares 3 payload bytes and SizeTooLarge declares 9, while 4 follow in both;
// TrailingBytes sends "xy" for a string of length 1; an empty string is a length of zero.
INSTANTIATE_TEST_SUITE_P(
    Requests, SingleInstanceFrames,
    ::testing::Values(
        FrameCase{"Encoded",
                  detail::encodeArguments({QStringLiteral("a"), QString(), QStringLiteral("ü")}),
                  true,
                  {QStringLiteral("a"), QString(), QStringLiteral("ü")}},
        FrameCase{"ByHand",
                  frame(u32(2) + u32(1) + "x" + u32(0)),
                  true,
                  {QStringLiteral("x"), QString()}},
        FrameCase{"Empty", QByteArray(), false, {}},
        FrameCase{"WrongVersion", QByteArrayLiteral("LBX\x02") + u32(4) + u32(0), false, {}},
        FrameCase{"SizeTooSmall", QByteArrayLiteral("LBX\x01") + u32(3) + u32(0), false, {}},
        FrameCase{"SizeTooLarge", QByteArrayLiteral("LBX\x01") + u32(9) + u32(0), false, {}},
        FrameCase{"NoCount", frame(QByteArray()), false, {}},
        FrameCase{"MissingString", frame(u32(2) + u32(1) + "x"), false, {}},
        FrameCase{"TrailingBytes", frame(u32(1) + u32(1) + "xy"), false, {}},
        FrameCase{"BadUtf8", frame(u32(1) + u32(1) + "\xff"), false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct ArgumentCase
{
    QString argument;
    QString expected;
};

class AbsoluteArgumentsTable : public ::testing::TestWithParam<ArgumentCase>
{
};

TEST_P(AbsoluteArgumentsTable, RelativePathsBecomeAbsolute)
{
    const ArgumentCase &c = GetParam();
    // Relative names are resolved against this folder, the way the second start's working
    // directory is used.
    EXPECT_EQ(AbsoluteArguments({c.argument}, QStringLiteral("/home/ann/pictures")),
              QStringList{c.expected});
}

// "." and ".." are folded away, so "../album.lbp" resolves one level up; "/upload" and "-u" stay
// as switches, and an empty argument stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, AbsoluteArgumentsTable,
    ::testing::Values(
        ArgumentCase{QStringLiteral("a.jpg"), QStringLiteral("/home/ann/pictures/a.jpg")},
        ArgumentCase{QStringLiteral("./trip/b c.png"),
                     QStringLiteral("/home/ann/pictures/trip/b c.png")},
        ArgumentCase{QStringLiteral("../album.lbp"), QStringLiteral("/home/ann/album.lbp")},
        ArgumentCase{QStringLiteral("/srv/x.jpg"), QStringLiteral("/srv/x.jpg")},
        ArgumentCase{QStringLiteral("/upload"), QStringLiteral("/upload")},
        ArgumentCase{QStringLiteral("-u"), QStringLiteral("-u")},
        // The switches are exact: anything else is a name.
        ArgumentCase{QStringLiteral("-U"), QStringLiteral("/home/ann/pictures/-U")},
        ArgumentCase{QStringLiteral("upload"), QStringLiteral("/home/ann/pictures/upload")},
        ArgumentCase{QString(), QString()}));

TEST(AbsoluteArgumentsList, KeepsOrderAndSwitches)
{
    // A base with a trailing slash still gives a single slash, e.g. "/w/p.lbp", and the switch
    // keeps its place in the list.
    EXPECT_EQ(AbsoluteArguments(
                  {QStringLiteral("p.lbp"), QStringLiteral("/upload"), QStringLiteral("q.jpg")},
                  QStringLiteral("/w/")),
              (QStringList{QStringLiteral("/w/p.lbp"), QStringLiteral("/upload"),
                           QStringLiteral("/w/q.jpg")}));
}

TEST(AbsoluteArgumentsList, CaptureKindIsNoFile)
{
    // Only the word right after "--capture" is a kind; a later "region" is a file.
    EXPECT_EQ(AbsoluteArguments({QStringLiteral("--capture"), QStringLiteral("region"),
                                 QStringLiteral("--upload"), QStringLiteral("region")},
                                QStringLiteral("/w/")),
              (QStringList{QStringLiteral("--capture"), QStringLiteral("region"),
                           QStringLiteral("--upload"), QStringLiteral("/w/region")}));
}

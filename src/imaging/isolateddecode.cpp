// Decoding in a child process, for libraries that stop the whole program on a bad
// file (an assertion that fails aborts) instead of reporting an error.
//
// The child is forked, decodes, and sends the picture (or the error message) back
// through a pipe; it ends with _exit, running nothing of the parent's shutdown. Its
// standard error goes nowhere, so the library's complaints stay out of ours, and it
// writes no core file. A child
// that dies, or takes longer than kMaxDecodeSeconds, gives the damaged-file error.

#include "codecs_p.h"
#include "error.h"

#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenbox::imaging::detail {

namespace {

// A decode that takes longer than this is taken as hung, and its child is killed.
constexpr int kMaxDecodeSeconds = 60;
// Address space the child may take beyond the parent's: the largest picture (kMaxPixels
// at 4 bytes) and the library's copy of its data. A damaged length field makes a
// library ask for gigabytes and clear them, which the limit turns into a quick failure.
constexpr quint64 kChildMemoryBytes = quint64(kMaxPixels) * 4 + (quint64(1) << 30);

// Message kinds at the start of the child's answer.
constexpr quint32 kPicture = 1;
constexpr quint32 kError = 2;

class Pipe
{
public:
    Pipe()
    {
        if (::pipe2(m_fds, O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    bool ok() const { return m_fds[0] >= 0; }
    int readEnd() const { return m_fds[0]; }
    int writeEnd() const { return m_fds[1]; }
    void closeRead()
    {
        if (m_fds[0] >= 0)
            ::close(m_fds[0]);
        m_fds[0] = -1;
    }
    void closeWrite()
    {
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
};

bool writeAll(int fd, const void *data, std::size_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeWord(int fd, quint32 value)
{
    unsigned char bytes[4];
    qToLittleEndian(value, bytes);
    return writeAll(fd, bytes, 4);
}

// Limits the child's address space to what it has plus kChildMemoryBytes.
void limitAddressSpace()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[128] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return;
    const quint64 pages = std::strtoull(text, nullptr, 10);
    const quint64 current = pages * quint64(::sysconf(_SC_PAGESIZE));
    const rlimit limit{rlim_t(current + kChildMemoryBytes), rlim_t(current + kChildMemoryBytes)};
    ::setrlimit(RLIMIT_AS, &limit);
}

[[noreturn]] void childMain(int fd, const std::function<DecodedImage()> &decode)
{
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0)
        ::dup2(devNull, STDERR_FILENO);
    // A child that aborts leaves no core file: writing one takes long and says nothing
    // about the user's file that the error does not.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    limitAddressSpace();
    try {
        const DecodedImage d = decode();
        const QImage &image = d.image;
        const quint32 bytesPerPixel = image.format() == QImage::Format_ARGB32 ? 4 : 3;
        bool ok = writeWord(fd, kPicture) && writeWord(fd, bytesPerPixel) &&
                  writeWord(fd, quint32(image.width())) && writeWord(fd, quint32(image.height())) &&
                  writeWord(fd, quint32(d.fullWidth)) && writeWord(fd, quint32(d.fullHeight));
        for (int y = 0; ok && y < image.height(); ++y)
            ok = writeAll(fd, image.constScanLine(y), std::size_t(image.width()) * bytesPerPixel);
        ::_exit(ok ? 0 : 1);
    } catch (const Error &e) {
        const QByteArray text = e.message().toUtf8();
        const bool ok = writeWord(fd, kError) && writeWord(fd, quint32(text.size())) &&
                        writeAll(fd, text.constData(), std::size_t(text.size()));
        ::_exit(ok ? 0 : 1);
    } catch (...) {
        ::_exit(1);
    }
}

// Reads from the child until `size` bytes came or the deadline passed.
class ChildReader
{
public:
    explicit ChildReader(int fd)
        : m_fd(fd)
        , m_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(kMaxDecodeSeconds))
    {}

    bool read(void *out, std::size_t size)
    {
        auto *p = static_cast<char *>(out);
        while (size > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd waitFor{m_fd, POLLIN, 0};
            const int ready = ::poll(&waitFor, 1, int(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t n = ::read(m_fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= std::size_t(n);
        }
        return true;
    }
    bool word(quint32 &value)
    {
        unsigned char bytes[4];
        if (!read(bytes, 4))
            return false;
        value = qFromLittleEndian<quint32>(bytes);
        return true;
    }

private:
    int m_fd;
    std::chrono::steady_clock::time_point m_deadline;
};

// Waits for the child, killing it first when it is still running.
class ChildReaper
{
public:
    explicit ChildReaper(pid_t pid)
        : m_pid(pid)
    {}
    ~ChildReaper()
    {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ChildReaper(const ChildReaper &) = delete;
    ChildReaper &operator=(const ChildReaper &) = delete;

private:
    pid_t m_pid;
};

} // namespace

DecodedImage decodeIsolated(const Source &src, const char *format,
                            const std::function<DecodedImage()> &decode)
{
    Pipe pipe;
    if (!pipe.ok())
        throw Error(QStringLiteral("%1: cannot start the decoder (%2)")
                        .arg(src.name, qt_error_string(errno)));
    const pid_t pid = ::fork();
    if (pid < 0)
        throw Error(QStringLiteral("%1: cannot start the decoder (%2)")
                        .arg(src.name, qt_error_string(errno)));
    if (pid == 0) {
        pipe.closeRead();
        childMain(pipe.writeEnd(), decode);
    }
    pipe.closeWrite();
    const ChildReaper reaper(pid);
    ChildReader reader(pipe.readEnd());
    const auto gaveUp = [&] {
        throwDamaged(src.name, format, QStringLiteral("the decoder gave up on the file"));
    };

    quint32 kind = 0;
    if (!reader.word(kind))
        gaveUp();
    if (kind == kError) {
        quint32 length = 0;
        if (!reader.word(length) || length > 64 * 1024)
            gaveUp();
        QByteArray text(qsizetype(length), '\0');
        if (!reader.read(text.data(), length))
            gaveUp();
        throw Error(QString::fromUtf8(text));
    }
    quint32 bytesPerPixel = 0, width = 0, height = 0, fullWidth = 0, fullHeight = 0;
    if (kind != kPicture || !reader.word(bytesPerPixel) || !reader.word(width) ||
        !reader.word(height) || !reader.word(fullWidth) || !reader.word(fullHeight) ||
        (bytesPerPixel != 3 && bytesPerPixel != 4))
        gaveUp();
    checkPictureSize(src.name, width, height, src.maxPixels);
    QImage image = allocateImage(src.name, int(width), int(height),
                                 bytesPerPixel == 4 ? QImage::Format_ARGB32
                                                    : QImage::Format_RGB888,
                                 src.maxPixels);
    for (int y = 0; y < image.height(); ++y) {
        if (!reader.read(image.scanLine(y), std::size_t(width) * bytesPerPixel))
            gaveUp();
    }
    DecodedImage result;
    result.image = std::move(image);
    result.fullWidth = int(fullWidth);
    result.fullHeight = int(fullHeight);
    return result;
}

} // namespace lumenbox::imaging::detail

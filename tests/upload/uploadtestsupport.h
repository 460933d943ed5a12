#pragma once

#include "imagehostprocess.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumenbox {
class TUploader;
}

namespace lumenbox::test {

// One image host per test suite, its log cleared before every test, and a fresh
// temporary folder that is also the current directory while the test runs (the
// worker writes "error.txt" there).
class HostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static const ImageHostProcess &host() { return *s_host; }
    QString dir() const { return m_dir.path(); }
    // Writes a services document with one service (identifier `serviceUrl`) whose
    // Uploader element holds `uploader`, and the service elements `extraServices`
    // beside it, and the settings page `settings` (none when empty); "@HOST@" stands
    // for the host's base address. Returns the path.
    QString writeServices(const QString &uploader,
                          const QString &serviceUrl = QStringLiteral("test"),
                          const QString &extraServices = QString(),
                          const QString &settings = QString()) const;
    // Writes a picture of that size, in the format its extension names.
    QString writePicture(const QString &name, int width, int height) const;

private:
    static ImageHostProcess *s_host;
    QTemporaryDir m_dir;
    QString m_savedCurrent;
};

// Sets a program option for the lifetime of the object, then empties it again.
class OptionScope
{
public:
    OptionScope(const QString &name, const QString &value);
    ~OptionScope();

private:
    QString m_name;
};

// What a worker reported, in order, recorded from its four events.
struct WorkerEvent
{
    enum Kind { Status, Progress, Error, Done };
    Kind kind = Done;
    QString text;
    qint64 total = 0;
    qint64 done = 0;
    qint64 atMs = 0; // since the recorder was made
};

class WorkerRecorder : public QObject
{
public:
    explicit WorkerRecorder(TUploader *worker);

    // Waits until the worker has deleted itself, which it does after its one
    // OnError or OnDone; false when that did not happen in time.
    bool waitForEnd(int timeoutMs = 20000);
    // Checks that exactly one OnError or OnDone came, as the last event, and that
    // every event arrived on the main thread.
    void expectOneEnding() const;

    QList<WorkerEvent> events;
    bool offMainThread = false;
    QString imageUrl; // GetParsedParam("IMAGE_URL") in OnDone
    QString thumbUrl;
    QElapsedTimer clock;

    QStringList statuses() const;
    QStringList errors() const;
    QList<WorkerEvent> progress() const;
    bool succeeded() const;

private:
    void add(WorkerEvent event);
    QSignalSpy m_destroyed;
};

// The data of the first part of a multipart body that has a file name: the bytes
// between its header block and the next boundary line.
QByteArray filePartData(const RecordedRequest &request);

} // namespace lumenbox::test

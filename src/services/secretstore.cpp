#include "secretstore.h"

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace lumenbox {

namespace {

// How long one call waits for the store. Long enough for a store that first asks
// the user to unlock it; a store that does not answer in this time is treated as
// absent, so saving falls back to the settings file rather than hanging.
constexpr std::chrono::seconds kSecretStoreTimeout{30};

// The service name under which the entries are kept.
const QString kKeychainService = QStringLiteral("Lumenbox");

// The thread the keychain jobs run on. QtKeychain runs its jobs one after another
// through an executor that belongs to the thread that first used it, and its D-Bus
// and libsecret answers arrive through that thread's event loop; one thread of our
// own gives every caller, the main thread or a worker, the same loop.
class KeychainThread
{
public:
    static KeychainThread &instance()
    {
        static KeychainThread *thread = [] {
            auto *t = new KeychainThread;
            // Stopped while the application object is destroyed, before statics are.
            qAddPostRoutine([] { KeychainThread::instance().stop(); });
            return t;
        }();
        return *thread;
    }

    QObject *context() { return m_context; }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("keychain"));
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    }

    void stop()
    {
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    QObject *m_context = nullptr;
};

struct JobResult
{
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Runs a job made by `make` on the keychain thread and waits for its end.
template <class MakeJob>
std::optional<JobResult> runJob(MakeJob make)
{
    if (!QCoreApplication::instance())
        return std::nullopt;
    auto promise = std::make_shared<std::promise<JobResult>>();
    std::future<JobResult> future = promise->get_future();
    QObject *context = KeychainThread::instance().context();
    QMetaObject::invokeMethod(
        context,
        [make, promise] {
            QKeychain::Job *job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job *done) {
                JobResult result{done->error(), {}};
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
                    result.text = read->textData();
                promise->set_value(result);
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (future.wait_for(kSecretStoreTimeout) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

} // namespace

bool SecretStore::write(const QString &key, const QString &value)
{
    const auto result = runJob([key, value] {
        auto *job = new QKeychain::WritePasswordJob(kKeychainService);
        job->setKey(key);
        job->setTextData(value);
        return static_cast<QKeychain::Job *>(job);
    });
    return result && result->error == QKeychain::NoError;
}

std::optional<QString> SecretStore::read(const QString &key)
{
    const auto result = runJob([key] {
        auto *job = new QKeychain::ReadPasswordJob(kKeychainService);
        job->setKey(key);
        return static_cast<QKeychain::Job *>(job);
    });
    if (!result || result->error != QKeychain::NoError)
        return std::nullopt;
    return result->text;
}

bool SecretStore::remove(const QString &key)
{
    const auto result = runJob([key] {
        auto *job = new QKeychain::DeletePasswordJob(kKeychainService);
        job->setKey(key);
        return static_cast<QKeychain::Job *>(job);
    });
    return result &&
           (result->error == QKeychain::NoError || result->error == QKeychain::EntryNotFound);
}

} // namespace lumenbox

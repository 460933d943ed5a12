#pragma once

#include "htmlviewer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace lumenbox::test {

// Long enough for WebEngine's first start on a busy machine.
constexpr int kPageTimeoutMs = 30000;

inline bool waitReady(HtmlViewer *viewer)
{
    QSignalSpy ready(viewer, &HtmlViewer::pageReady);
    return viewer->isReady() || ready.wait(kPageTimeoutMs);
}

// Runs `script` in the viewer's own script world and returns its result.
inline QVariant runScript(HtmlViewer *viewer, const QString &script)
{
    QVariant result;
    QEventLoop loop;
    viewer->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                  [&](const QVariant &value) {
                                      result = value;
                                      loop.quit();
                                  });
    QTimer::singleShot(kPageTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Clicks the middle of the element `id` as a user would, with the mouse.
inline bool clickElement(HtmlViewer *viewer, const QString &id)
{
    const QVariantList box =
        runScript(viewer, QStringLiteral("(function(){var r=document.getElementById('%1')"
                                         ".getBoundingClientRect();return [r.left+r.width/2,"
                                         "r.top+r.height/2];})()")
                              .arg(id))
            .toList();
    QWidget *target = viewer->focusProxy();
    if (box.size() != 2 || !target)
        return false;
    const QPoint at(int(box.at(0).toDouble()), int(box.at(1).toDouble()));
    QTest::mouseMove(target, at);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

// Waits until `condition` holds, handling events; false when it never does.
template <class Condition>
bool waitFor(Condition condition, int timeoutMs = kPageTimeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A services document with the given services, each "url|display name|settings".
QByteArray servicesDocument(const QList<QStringList> &services,
                            const QString &about = QStringLiteral("<p id=about>About us</p>"));

} // namespace lumenbox::test

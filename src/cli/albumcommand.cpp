#include "albumcommand.h"

#include "clicommon.h"
#include "error.h"
#include "fileentry.h"
#include "imagecodecs.h"
#include "projectfile.h"
#include "resizepresets.h"
#include "templatemaker.h"
#include "templatemanager.h"
#include "textutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace lumenbox::cli {

const char kAlbumUsage[] =
    "  lumenbox-cli album (--project FILE.lbp | FILE...) --template NAME|PATH --out DIR\n"
    "                     [--title T] [--images-folder NAME] [--resize ROW] [--thumb WxH]\n"
    "                     [--format JPG|GIF|PNG] [--param NAME=VALUE]...\n"
    "      Builds a web album: pages from the template, local pictures resized into the\n"
    "      images folder, uploaded ones shown from their hosts. ROW is 0 (no resizing)\n"
    "      to 9 (2048x1536); 6 is 1024x768.\n"
    "  lumenbox-cli album --list-templates\n"
    "      One line per template: name, version and folder.\n";

namespace {

struct Options
{
    QString project;
    QStringList files;
    QString templateName;
    QString out;
    QString title = QStringLiteral("My Album");
    QString imagesFolder = QStringLiteral("images");
    int resize = -1;
    QString thumb;
    QString format;
    QStringList params;
    bool list = false;
};

Options parse(const QStringList &args)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw UsageError{QStringLiteral("%1 needs a value").arg(arg)};
            return args[++i];
        };
        if (arg == QLatin1String("--list-templates")) {
            o.list = true;
        } else if (arg == QLatin1String("--project")) {
            o.project = value();
        } else if (arg == QLatin1String("--template")) {
            o.templateName = value();
        } else if (arg == QLatin1String("--out") || arg == QLatin1String("-o")) {
            o.out = value();
        } else if (arg == QLatin1String("--title")) {
            o.title = value();
        } else if (arg == QLatin1String("--images-folder")) {
            o.imagesFolder = SanitizeFileName(value());
        } else if (arg == QLatin1String("--resize")) {
            bool ok = false;
            o.resize = value().toInt(&ok);
            if (!ok || o.resize < 0 || o.resize >= int(kResizePresets.size()))
                throw UsageError{QStringLiteral("--resize must be a row from 0 to 9")};
        } else if (arg == QLatin1String("--thumb")) {
            o.thumb = value();
        } else if (arg == QLatin1String("--format")) {
            o.format = value().toUpper().remove(QLatin1Char('.'));
            if (o.format != QLatin1String("JPG") && o.format != QLatin1String("GIF")
                && o.format != QLatin1String("PNG"))
                throw UsageError{QStringLiteral("--format must be JPG, GIF or PNG")};
        } else if (arg == QLatin1String("--param")) {
            const QString pair = value();
            if (pair.indexOf(QLatin1Char('=')) <= 0)
                throw UsageError{QStringLiteral("--param needs NAME=VALUE")};
            o.params.append(pair);
        } else if (arg.startsWith(QLatin1String("--"))) {
            throw UsageError{QStringLiteral("unknown option: %1").arg(arg)};
        } else {
            o.files.append(arg);
        }
    }
    if (o.list)
        return o;
    if (o.project.isEmpty() == o.files.isEmpty())
        throw UsageError{QStringLiteral("album: give either --project FILE or picture files")};
    if (o.templateName.isEmpty())
        throw UsageError{QStringLiteral("album: --template is required")};
    if (o.out.isEmpty())
        throw UsageError{QStringLiteral("album: --out DIR is required")};
    return o;
}

// Whether the entry's file is a picture that can be read. A JPEG's header is checked
// (the generator decodes it later anyway), other formats are decoded.
bool readable(const TFileEntry &entry)
{
    imaging::DecodeOptions options;
    options.preview = true;
    options.headerOnly = true;
    const imaging::DecodedImage decoded = imaging::decodeImageFile(entry.Path, options);
    return decoded.fullWidth >= 1 && decoded.fullHeight >= 1;
}

// Drops the entries whose pictures cannot be read, checking on all cores. Uploaded
// pictures stay even when their local file is gone: the album shows them from
// their hosts.
void keepReadable(std::vector<std::unique_ptr<TFileEntry>> &entries)
{
    std::vector<char> ok(entries.size(), 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < entries.size();) {
                if (!entries[i]->ImageUrl.isEmpty() && !QFileInfo(entries[i]->Path).isFile()) {
                    ok[i] = 1;
                    continue;
                }
                try {
                    ok[i] = readable(*entries[i]);
                } catch (const std::exception &) {
                }
            }
        });
    }
    for (auto &t : pool)
        t.join();
    std::vector<std::unique_ptr<TFileEntry>> kept;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (ok[i])
            kept.push_back(std::move(entries[i]));
        else
            printErr(QStringLiteral("%1: left out, not a readable picture").arg(entries[i]->Path));
    }
    entries = std::move(kept);
}

int listTemplates()
{
    TTemplateManager manager;
    for (const auto &t : manager.Templates)
        printOut(t->Name + QLatin1Char('\t') + t->Version + QLatin1Char('\t') + t->folder());
    return kOk;
}

} // namespace

int runAlbumCommand(QStringList args)
{
    Options o = parse(args);
    if (o.list)
        return listTemplates();

    TTemplateManager manager;
    const TTemplate *chosen = manager.find(o.templateName);
    std::unique_ptr<TTemplateManager> single;
    if (!chosen && QFileInfo(o.templateName).isDir()) {
        single = std::make_unique<TTemplateManager>(o.templateName);
        if (!single->Templates.empty())
            chosen = single->Templates.front().get();
    }
    if (!chosen) {
        printErr(QStringLiteral("lumenbox-cli: no template named \"%1\" (see album "
                                "--list-templates)")
                     .arg(o.templateName));
        return kFailed;
    }

    std::vector<std::unique_ptr<TFileEntry>> entries;
    QString thumb = QStringLiteral("90x90");
    QString format = QStringLiteral("JPG");
    int resize = 0;
    if (!o.project.isEmpty()) {
        ProjectContents project;
        try {
            project = ReadProjectFile(o.project);
        } catch (const Error &e) {
            reportError(o.project, e.message());
            return kFailed;
        }
        if (!project.album.isNull()) {
            const XmlNode stored = project.album.root();
            QString text;
            if (PlainText(FindPath(stored, QStringLiteral("images/thumbnail")), &text))
                thumb = text;
            if (PlainText(FindPath(stored, QStringLiteral("images/format")), &text))
                format = text;
            if (PlainText(FindPath(stored, QStringLiteral("images/resize")), &text)) {
                for (size_t row = 0; row < kResizePresets.size(); ++row) {
                    if (text == QString::fromUtf8(kResizePresets[row].label))
                        resize = int(row);
                }
            }
        }
        for (const ProjectImage &image : project.images) {
            auto entry = std::make_unique<TFileEntry>();
            entry->Path = image.Path;
            entry->Title = image.Title.isEmpty() ? TitleFromFileName(image.Path) : image.Title;
            entry->Tags = image.Tags;
            entry->Comments = image.Comments;
            entry->ImageUrl = image.ImageUrl;
            entry->ThumbUrl = image.ThumbUrl;
            entry->LastCheckDate = image.LastCheckDate;
            entry->ServiceUrl = image.ServiceUrl;
            entry->Order = image.Order;
            entry->Flip = image.Flip;
            entry->Reverse = image.Reverse;
            entry->Rotate = image.Rotate;
            entries.push_back(std::move(entry));
        }
    } else {
        for (const QString &file : o.files) {
            auto entry = std::make_unique<TFileEntry>();
            entry->Path = QFileInfo(file).absoluteFilePath();
            entry->Title = TitleFromFileName(file);
            entries.push_back(std::move(entry));
        }
    }
    keepReadable(entries);
    QList<TFileEntry *> list;
    for (auto &entry : entries) {
        if (entry->Order < 1)
            entry->Order = int(list.size()) + 1;
        list.append(entry.get());
    }

    QString out = QDir::cleanPath(QFileInfo(o.out).absoluteFilePath());
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');

    TTemplateMaker maker;
    maker.Template = chosen;
    maker.Entries = &list;
    maker.Title = o.title;
    maker.OutputFolder = out;
    maker.ImagesFolder = o.imagesFolder;
    maker.ResizePreset = o.resize >= 0 ? o.resize : resize;
    maker.ThumbnailSize = o.thumb.isEmpty() ? thumb : o.thumb;
    maker.ImageFormat = o.format.isEmpty() ? format : o.format;
    if (!o.params.isEmpty())
        maker.Params = QList<QStringList>{o.params};
    maker.ShowMessage = [](const QString &message) { printErr(message); };
    const bool terminal = isatty(STDERR_FILENO);
    QObject::connect(&maker, &TTemplateMaker::OnProgress, &maker, [terminal](TTemplateMaker *m) {
        if (terminal) {
            std::fprintf(stderr, "\rMaking album: %d%%", m->Percent());
            std::fflush(stderr);
        }
    });
    QObject::connect(&maker, &TTemplateMaker::OnDone, &maker,
                     [](TTemplateMaker *) { QCoreApplication::quit(); });
    maker.start();
    QCoreApplication::exec();
    if (terminal)
        std::fputs("\r\033[K", stderr);

    const bool wantsPages = chosen->Root && (FindChild(chosen->Root, QStringLiteral("files"))
                                             || FindChild(chosen->Root, QStringLiteral("parse")));
    if (wantsPages && !maker.pagesWritten()) {
        printErr(QStringLiteral("lumenbox-cli: the album pages could not be made in %1 (a "
                                "picture that cannot be written, or a template stylesheet "
                                "that fails)")
                     .arg(out));
        return kFailed;
    }
    printOut(out + QStringLiteral("index.html"));
    return kOk;
}

} // namespace lumenbox::cli

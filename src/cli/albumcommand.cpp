/*
 * Runs the command-line album builder. parse() turns the arguments into Options and rejects bad
 * values with UsageError. runAlbumCommand() then gathers entries from a project file or from
 * picture paths, lays the command line over the project's stored album settings, checks every
 * setting, and hands them to TTemplateMaker. The maker works in the background: its OnDone signal
 * quits the application event loop the command runs, while progress and notes go to stderr. The
 * command prints index.html when it was written, else the first page made.
 */
#include "albumcommand.h"

#include "albumsettings.h"

#include "clicommon.h"
#include "error.h"
#include "fileentry.h"
#include "pagetransform.h"
#include "projectfile.h"
#include "resizepresets.h"
#include "templatemaker.h"
#include "templatemanager.h"
#include "textutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace lumenbox::cli {

const char kAlbumUsage[] =
    "  lumenbox-cli album (--project FILE.lbp | FILE...) --template NAME|PATH --out DIR\n"
    "                     [--title T] [--images-folder NAME] [--resize ROW] [--thumb WxH]\n"
    "                     [--format JPG|GIF|PNG] [--param NAME=VALUE]...\n"
    "      Builds a web album: pages from the template, local pictures resized into the\n"
    "      images folder, uploaded ones shown from their hosts. ROW is 0 (no resizing)\n"
    "      to 9 (2048x1536); 6 is 1024x768. With --project the album settings stored in\n"
    "      the project (template, its settings, images folder, sizes, format) are used\n"
    "      where the command line gives none, so --template may then be left out.\n"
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
    QString imagesFolder; // empty: stored or "images"
    // -1 means not given; runAlbumCommand() then falls back to the project's stored row.
    int resize = -1;
    QString thumb;
    QString format;
    QStringList params;
    bool list = false;
};

// "WxH" with a lower-case "x", or one number, as the generator reads it.
bool isThumbnailSize(const QString &text)
{
    // Only a lower-case 'x' splits the text. "90X90" is read as one number and refused, "120"
    // passes, and " 90 x 90 " passes because each side is trimmed.
    const qsizetype x = text.indexOf(QLatin1Char('x'));
    bool okW = false, okH = false;
    if (x < 0) {
        text.trimmed().toInt(&okW);
        return okW;
    }
    text.left(x).trimmed().toInt(&okW);
    text.mid(x + 1).trimmed().toInt(&okH);
    return okW && okH;
}

// "JPG", "GIF" or "PNG" from any letter case, with or without "."; empty otherwise.
QString imageFormat(const QString &text)
{
    // Every dot is removed: ".jpg" becomes "JPG", while "jpeg" becomes "JPEG" and is refused.
    const QString format = text.trimmed().toUpper().remove(QLatin1Char('.'));
    return format == QLatin1String("JPG") || format == QLatin1String("GIF")
                   || format == QLatin1String("PNG")
               ? format
               : QString();
}

// A single folder name, as the album dialog keeps it: no separators, no blanks around.
QString imagesFolderName(const QString &text)
{
    return SanitizeFileName(text).trimmed();
}

Options parse(const QStringList &args)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        // value() takes the next argument by advancing i, so the loop skips it; an option at the
        // end of the list throws.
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
            o.imagesFolder = imagesFolderName(value());
            // The check applies to the name after it is sanitised; "." would be the album folder
            // itself and ".." its parent.
            if (o.imagesFolder.isEmpty() || o.imagesFolder == QLatin1String(".")
                || o.imagesFolder == QLatin1String(".."))
                throw UsageError{QStringLiteral("--images-folder needs a folder name")};
        } else if (arg == QLatin1String("--resize")) {
            bool ok = false;
            o.resize = value().toInt(&ok);
            // The row must index kResizePresets, from 0 to one less than its size.
            if (!ok || o.resize < 0 || o.resize >= int(kResizePresets.size()))
                throw UsageError{QStringLiteral("--resize must be a row from 0 to 9")};
        } else if (arg == QLatin1String("--thumb")) {
            o.thumb = value();
            if (!isThumbnailSize(o.thumb))
                throw UsageError{QStringLiteral("--thumb must be a size such as 90x90 or 120")};
        } else if (arg == QLatin1String("--format")) {
            o.format = imageFormat(value());
            if (o.format.isEmpty())
                throw UsageError{QStringLiteral("--format must be JPG, GIF or PNG")};
        } else if (arg == QLatin1String("--param")) {
            const QString pair = value();
            // A position of 0 or below refuses both a missing '=' (-1) and an empty name ("=x"
            // gives 0).
            if (pair.indexOf(QLatin1Char('=')) <= 0)
                throw UsageError{QStringLiteral("--param needs NAME=VALUE")};
            o.params.append(pair);
        } else if (arg.startsWith(QLatin1String("--"))) {
            throw UsageError{QStringLiteral("unknown option: %1").arg(arg)};
        } else {
            o.files.append(arg);
        }
    }
    // --list-templates skips every other check.
    if (o.list)
        return o;
    // There must be exactly one source; giving both and giving neither fail alike.
    if (o.project.isEmpty() == o.files.isEmpty())
        throw UsageError{QStringLiteral("album: give either --project FILE or picture files")};
    // With a project the template may come from its stored settings, which runAlbumCommand()
    // checks later.
    if (o.templateName.isEmpty() && o.project.isEmpty())
        throw UsageError{QStringLiteral("album: --template is required")};
    if (o.out.isEmpty())
        throw UsageError{QStringLiteral("album: --out DIR is required")};
    return o;
}

// Copies a project image into a new entry; an empty stored title is made from the file name, as
// for files from the command line.
std::unique_ptr<TFileEntry> entryFrom(const ProjectImage &image)
{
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
    return entry;
}

// The stylesheets the template lists that can make a page.
int usablePages(const TTemplate &t)
{
    if (!t.Root)
        return 0;
    // Uses the template's "files" list, else its "parse" list. Each child whose text resolves to
    // an existing file counts, and no root or neither list gives 0.
    XmlNode list = FindChild(t.Root, QStringLiteral("files"));
    if (!list)
        list = FindChild(t.Root, QStringLiteral("parse"));
    int count = 0;
    for (const XmlNode &child : list ? list.childElements() : QList<XmlNode>()) {
        QString relative;
        if (PlainText(child, &relative) && !t.resolve(relative).isEmpty()
            && QFileInfo(t.resolve(relative)).isFile())
            ++count;
    }
    return count;
}

// Prints one tab-separated line for each template the manager holds and always succeeds.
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

    std::vector<std::unique_ptr<TFileEntry>> entries;
    AlbumSettings stored;
    if (!o.project.isEmpty()) {
        ProjectContents project;
        try {
            // An unreadable project is reported and ends with kFailed, not with a UsageError.
            project = ReadProjectFile(o.project);
        } catch (const Error &e) {
            reportError(o.project, e.message());
            return kFailed;
        }
        stored = ReadAlbumSettings(project.album);
        for (const ProjectImage &image : project.images)
            entries.push_back(entryFrom(image));
    } else {
        for (const QString &file : o.files) {
            auto entry = std::make_unique<TFileEntry>();
            // Paths are made absolute against the current working directory.
            entry->Path = QFileInfo(file).absoluteFilePath();
            entry->Title = TitleFromFileName(file);
            entries.push_back(std::move(entry));
        }
    }

    // Every setting is checked before any work starts.
    const QString templateName = o.templateName.isEmpty() ? stored.templateName : o.templateName;
    if (templateName.isEmpty())
        throw UsageError{QStringLiteral("album: --template is required (the project stores no "
                                        "template)")};
    TTemplateManager manager;
    // A name that is not an installed template is tried as a folder, but only when it came from
    // the command line; a stored name is never read as a path. The first template found in that
    // folder is used.
    const TTemplate *chosen = manager.find(templateName);
    std::unique_ptr<TTemplateManager> single;
    if (!chosen && !o.templateName.isEmpty() && QFileInfo(o.templateName).isDir()) {
        single = std::make_unique<TTemplateManager>(o.templateName);
        if (!single->Templates.empty())
            chosen = single->Templates.front().get();
    }
    if (!chosen) {
        printErr(QStringLiteral("lumenbox-cli: no template named \"%1\" (see album "
                                "--list-templates)")
                     .arg(templateName));
        return kFailed;
    }
    // A template with no stylesheet that can make a page is refused before any work is done.
    if (usablePages(*chosen) == 0) {
        printErr(QStringLiteral("lumenbox-cli: the template \"%1\" (%2) lists no page that can "
                                "be made")
                     .arg(chosen->Name, chosen->FileName));
        return kFailed;
    }
    // The path is cleaned and made absolute, with a trailing '/' so that index.html can be
    // appended to it directly.
    QString out = QDir::cleanPath(QFileInfo(o.out).absoluteFilePath());
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    // Writing the album into the template's folder or below it is refused.
    if (IsSameOrInside(out, chosen->folder())) {
        printErr(QStringLiteral("lumenbox-cli: the album folder %1 is the template's folder or "
                                "inside it; choose another --out")
                     .arg(out));
        return kFailed;
    }
    // A given --resize wins. Otherwise the stored value is mapped to a row, and a negative row is
    // raised to 0 when it is handed to the maker.
    const int resize = o.resize >= 0 ? o.resize : ResizePresetRow(stored.resize);
    QString thumb = o.thumb.isEmpty() ? stored.thumbnail : o.thumb;
    if (thumb.isEmpty())
        thumb = QStringLiteral("90x90");
    // A stored size is checked here as a command-line one was in parse(). A bad size can only come
    // from a project, so the message names the project file.
    if (!isThumbnailSize(thumb)) {
        printErr(QStringLiteral("%1: the stored thumbnail size \"%2\" is not a size such as "
                                "90x90; give --thumb")
                     .arg(o.project, thumb));
        return kFailed;
    }
    // As the album dialog does: a stored format it does not know is JPG.
    QString format = o.format.isEmpty() ? imageFormat(stored.format) : o.format;
    if (format.isEmpty())
        format = QStringLiteral("JPG");
    QString imagesFolder = o.imagesFolder.isEmpty() ? imagesFolderName(stored.imagesFolder)
                                                    : o.imagesFolder;
    // A stored name that is empty after sanitising, or that SafeRelativePath() refuses, falls back
    // to "images".
    if (imagesFolder.isEmpty() || SafeRelativePath(imagesFolder).isEmpty())
        imagesFolder = QStringLiteral("images");

    QList<TFileEntry *> list;
    for (auto &entry : entries) {
        // An entry without a positive order is numbered by its place in the list, so the third
        // entry gets 3.
        if (entry->Order < 1)
            entry->Order = int(list.size()) + 1;
        list.append(entry.get());
    }

    TTemplateMaker maker;
    maker.Template = chosen;
    maker.Entries = &list;
    maker.Title = o.title;
    maker.OutputFolder = out;
    maker.ImagesFolder = imagesFolder;
    maker.ResizePreset = std::max(resize, 0);
    maker.ThumbnailSize = thumb;
    maker.ImageFormat = format;
    // --param pairs replace the stored settings entirely. Stored settings are used only when the
    // chosen template has the stored template's name.
    if (!o.params.isEmpty())
        maker.Params = QList<QStringList>{o.params};
    else if (stored.params && chosen->Name == stored.templateName)
        maker.Params = QList<QStringList>{*stored.params}; // the stored template's settings
    maker.ShowMessage = [](const QString &message) { printErr(message); };
    // Progress redraws one line with carriage returns, so it is written only when stderr is a
    // terminal.
    const bool terminal = isatty(STDERR_FILENO);
    QObject::connect(&maker, &TTemplateMaker::OnProgress, &maker, [terminal](TTemplateMaker *m) {
        if (terminal) {
            std::fprintf(stderr, "\rMaking album: %d%%", m->Percent());
            std::fflush(stderr);
        }
    });
    QObject::connect(&maker, &TTemplateMaker::OnNote, &maker,
                     [terminal](TTemplateMaker *, const QString &note) {
                         // "\r\033[K" erases the progress line before a note is printed in its
                         // place.
                         if (terminal)
                             std::fputs("\r\033[K", stderr);
                         printErr(note);
                     });
    QObject::connect(&maker, &TTemplateMaker::OnDone, &maker,
                     [](TTemplateMaker *) { QCoreApplication::quit(); });
    maker.start();
    // Blocks until OnDone quits the application's event loop.
    QCoreApplication::exec();
    if (terminal)
        std::fputs("\r\033[K", stderr);

    const QStringList pages = maker.pages();
    // A failure message from the maker and an empty page list both count as failure.
    if (!maker.failure().isEmpty() || pages.isEmpty()) {
        printErr(QStringLiteral("lumenbox-cli: the album in %1 could not be made%2")
                     .arg(out, maker.failure().isEmpty()
                                   ? QStringLiteral(": no page was written")
                                   : QStringLiteral(" (see above)")));
        return kFailed;
    }
    const QString index = out + QStringLiteral("index.html");
    // index.html is printed when it was among the pages; otherwise the first page written.
    printOut(pages.contains(index) ? index : pages.first());
    return kOk;
}

} // namespace lumenbox::cli

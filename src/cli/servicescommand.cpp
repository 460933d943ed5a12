/*
 * Implements the four services actions: list prints each service as a tab-separated line, unpack
 * writes the decoded document, pack encodes an XML document into a services file, and check lists
 * the services and validates them. Argument mistakes are thrown as UsageError to the caller.
 * Failures reading, decoding or writing are caught inside each action, reported with the file name
 * and turned into exit code 1. pack and check share documentProblems, so both apply the same rules
 * to a document.
 */
#include "servicescommand.h"

#include "clicommon.h"
#include "encryption.h"
#include "error.h"
#include "servicesfile.h"
#include "uploadservices.h"
#include "xmldocument.h"

#include <QFile>
#include <QSaveFile>

namespace lumenbox::cli {

const char kServicesUsage[] =
    "  lumenbox-cli services list [FILE]\n"
    "      One line per service: index, identifier and name, separated by tabs.\n"
    "      FILE defaults to the program folder's services.enc.\n"
    "  lumenbox-cli services unpack FILE -o OUT\n"
    "      Writes the services document held in FILE.\n"
    "  lumenbox-cli services pack XML -o OUT [--method 0|2|3|4] [--no-compress]\n"
    "      Writes a services file (default: method 3, Twofish, compressed); refuses\n"
    "      a document that check would report.\n"
    "  lumenbox-cli services check FILE\n"
    "      Decodes and parses FILE, lists its services and reports every service\n"
    "      without a Settings page or an Uploader script.\n";

namespace {

// Options must already be taken out; exactly one positional argument may remain. A lone "-" passes
// as a file name, while "-x" is refused as an unknown option.
QString onlyArgument(const QStringList &args, const QString &what)
{
    if (args.isEmpty())
        throw UsageError{QStringLiteral("missing %1").arg(what)};
    if (args.size() > 1)
        throw UsageError{QStringLiteral("unexpected argument: %1").arg(args[1])};
    if (args[0].startsWith(QLatin1Char('-')) && args[0].size() > 1)
        throw UsageError{QStringLiteral("unknown option: %1").arg(args[0])};
    return args[0];
}

// What makes a services document unfit to use, as check reports it and pack
// refuses it. A document without its Services, Styles or About element fails as a
// whole (thrown); each service without a Settings page or an Uploader script is
// one message, in document order.
QStringList documentProblems(const TUploadServices &services)
{
    const QList<TServiceItem> &items = services.ServicesList();
    // Its result is discarded: only a throw from it matters, and that ends documentProblems
    // without a list.
    services.GetAboutPage(); // Styles and About are required
    QStringList problems;
    for (const TServiceItem &item : items) {
        for (const QString &part : {QStringLiteral("Settings"), QStringLiteral("Uploader")}) {
            // For example, a service lacking both elements yields two messages, Settings first.
            if (!FindChild(item.Node, part))
                problems.append(QStringLiteral("service %1 \"%2\" has no %3 element")
                                    .arg(item.Index)
                                    .arg(item.Url, part));
        }
    }
    return problems;
}

void listServices(const TUploadServices &services)
{
    for (const TServiceItem &item : services.ServicesList()) {
        printOut(QStringLiteral("%1\t%2\t%3").arg(item.Index).arg(item.Url, item.DisplayName));
    }
}

int list(QStringList args)
{
    // With no argument the default services file is used; a given argument still goes through
    // onlyArgument, so two files are refused.
    const QString file = args.isEmpty() ? ServicesFilePath()
                                        : onlyArgument(args, QStringLiteral("FILE"));
    try {
        TUploadServices services(file);
        listServices(services);
    } catch (const Error &e) {
        reportError(file, e.message());
        return kFailed;
    }
    return kOk;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing OUT as it was.
    QSaveFile out(path);
    // A short write counts as a failure too, and the file's own error text is added to the
    // message.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, out.errorString()));
}

int unpack(QStringList args)
{
    // Options are removed first, so "-o OUT" may stand before or after FILE and only FILE is left
    // for onlyArgument.
    const QString output = takeOption(args, {QStringLiteral("-o"), QStringLiteral("--output")});
    const QString file = onlyArgument(args, QStringLiteral("FILE"));
    // Checked after onlyArgument, so a missing FILE is reported before a missing -o.
    if (output.isEmpty())
        throw UsageError{QStringLiteral("missing -o OUT")};
    try {
        writeFile(output, ReadServicesDocument(file));
    } catch (const Error &e) {
        reportError(file, e.message());
        return kFailed;
    }
    return kOk;
}

int pack(QStringList args)
{
    const QString output = takeOption(args, {QStringLiteral("-o"), QStringLiteral("--output")});
    const QString methodText = takeOption(args, {QStringLiteral("--method")});
    // Compression stays on unless the flag appears; takeFlag removes every copy of it.
    const bool compress = !takeFlag(args, QStringLiteral("--no-compress"));
    const QString file = onlyArgument(args, QStringLiteral("XML"));
    if (output.isEmpty())
        throw UsageError{QStringLiteral("missing -o OUT")};
    // Without --method the Twofish method is used. Given text must match one of the four strings
    // exactly, so "1" or "03" is refused before toInt runs.
    int method = TEncryption::Twofish;
    if (!methodText.isEmpty()) {
        static const QStringList allowed{QStringLiteral("0"), QStringLiteral("2"),
                                         QStringLiteral("3"), QStringLiteral("4")};
        if (!allowed.contains(methodText))
            throw UsageError{QStringLiteral("--method must be 0, 2, 3 or 4")};
        method = methodText.toInt();
    }
    try {
        QFile in(file);
        OpenServicesFile(in);
        // These bytes are parsed from memory under the file's name for the checks and then passed
        // unchanged to WriteServicesDocument, so OUT holds exactly what was checked.
        const QByteArray document = ReadServicesFileBytes(in);
        // Refuse to ship a document that check would refuse, with check's messages.
        const QStringList problems =
            documentProblems(TUploadServices::fromDocument(document, file));
        for (const QString &problem : problems)
            reportError(file, problem);
        // Every problem is printed first, then the action fails before OUT is written.
        if (!problems.isEmpty())
            return kFailed;
        WriteServicesDocument(output, document, method, compress);
    } catch (const Error &e) {
        reportError(file, e.message());
        return kFailed;
    }
    return kOk;
}

int check(QStringList args)
{
    const QString file = onlyArgument(args, QStringLiteral("FILE"));
    QStringList problems;
    try {
        // Listing comes before any problem lines, so stdout shows all services even when some are
        // faulty.
        const TUploadServices services(file);
        listServices(services);
        problems = documentProblems(services);
    } catch (const Error &e) {
        reportError(file, e.message());
        return kFailed;
    }
    // Problems are reported outside the try block; a document that parses but has problems still
    // exits with 1.
    for (const QString &problem : problems)
        reportError(file, problem);
    return problems.isEmpty() ? kOk : kFailed;
}

} // namespace

int runServicesCommand(QStringList args)
{
    // The word "services" is already gone; the action word is taken next and each action gets the
    // rest.
    if (args.isEmpty())
        throw UsageError{QStringLiteral("services: missing action (list, unpack, pack, check)")};
    const QString action = args.takeFirst();
    if (action == QLatin1String("list"))
        return list(args);
    if (action == QLatin1String("unpack"))
        return unpack(args);
    if (action == QLatin1String("pack"))
        return pack(args);
    if (action == QLatin1String("check"))
        return check(args);
    throw UsageError{QStringLiteral("services: unknown action: %1").arg(action)};
}

} // namespace lumenbox::cli

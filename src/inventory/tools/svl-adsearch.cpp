// svl-adsearch: runs one Active Directory search the way the directory browser does and prints
// the component's row lines, a blank line after each row.
//
//   svl-adsearch [--network FILE] [--user NAME] [--attributes A,B] [--filter TERM]
//                [--class CLASS] [--category CATEGORY] [--scope base|one|sub] [--page-size N]
//                [--max-rows N] [--cacert FILE] [--chase-referrals] BASEPATH
//
// BASEPATH is an ADsPath such as "LDAP://corp.lan/DC=corp,DC=lan" (the host is looked up in the
// network description's directory) or "LDAP://127.0.0.1:3890/DC=corp,DC=lan". The password for
// --user is read from the environment variable SVL_ADSEARCH_PASSWORD, never from the command
// line. A failure prints one line "error: <text>" and exits with 1. A search that the directory's
// own size or time limit cut prints the rows it got, then one line "warning: ..." on the error
// output, and exits with 3. Rows that cannot be written (a full disk, a closed pipe) print one line
// "svl-adsearch: cannot write the output: <reason>" and exit with 1.
#include "ADSISearch.h"
#include "AppContext.h"
#include "Platform.h"
#include "SimulatedNetwork.h"
#include "StandardStreams.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace svl;

namespace {

// Every line goes out through the checked streams: rows that cannot be written are a failure.
QTextStream& err()
{
    return platform::toolErr();
}

int usage()
{
    err()
        << "usage: svl-adsearch [--network FILE] [--user NAME] [--attributes A,B] [--filter TERM]\n"
           "                    [--class CLASS] [--category CATEGORY] [--scope base|one|sub]\n"
           "                    [--page-size N] [--max-rows N] [--cacert FILE] [--chase-referrals] BASEPATH\n"
           "The password for --user comes from the environment variable SVL_ADSEARCH_PASSWORD.\n";
    return 2;
}

int run(const QStringList& args)
{
    TADSISearch search;
    QString networkFile, basePath;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == u"--chase-referrals")
            search.setChaseReferrals(true);
        else if (!a.startsWith(u"--")) {
            if (!basePath.isEmpty())
                return usage();
            basePath = a;
        } else if (!hasValue)
            return usage();
        else if (a == u"--network")
            networkFile = args.at(++i);
        else if (a == u"--user")
            search.setUserName(args.at(++i));
        else if (a == u"--attributes")
            search.setAttributes(args.at(++i));
        else if (a == u"--filter")
            search.setFilter(args.at(++i));
        else if (a == u"--class")
            search.setObjectClass(args.at(++i));
        else if (a == u"--category")
            search.setObjectCategory(args.at(++i));
        else if (a == u"--cacert")
            search.setCACertFile(args.at(++i));
        else if (a == u"--page-size")
            search.setPageSize(args.at(++i).toInt(&ok));
        else if (a == u"--max-rows")
            search.setMaxRows(args.at(++i).toInt(&ok));
        else if (a == u"--scope") {
            const QString s = args.at(++i);
            if (s == u"base")
                search.setSearchScope(TSearchScope::scBase);
            else if (s == u"one")
                search.setSearchScope(TSearchScope::scOneLevel);
            else if (s == u"sub")
                search.setSearchScope(TSearchScope::scSubtree);
            else
                ok = false;
        } else
            return usage();
        if (!ok)
            return usage();
    }
    if (basePath.isEmpty())
        return usage();
    if (!search.UserName().isEmpty())
        search.setPassword(qEnvironmentVariable("SVL_ADSEARCH_PASSWORD"));
    search.setBasePath(basePath);

    // The network names the directory of each domain; a description that cannot be read is
    // reported rather than searched without.
    if (networkFile.isEmpty())
        networkFile = platform::defaultDescriptionPath();
    QString error;
    auto net = platform::SimulatedNetwork::fromFile(networkFile, &error);
    if (!net) {
        err() << "error: cannot load " << networkFile << ": " << error << "\n";
        return 1;
    }
    platform::installNetwork(net);

    QTextStream& out = platform::toolOut();
    try {
        search.ExecuteSearch();
        for (auto row = search.FirstRow(); row; row = search.NextRow()) {
            for (const QString& line : *row)
                out << line << '\n';
            out << '\n';
        }
    } catch (const EADSISearchException& e) {
        out.flush();
        err() << "error: " << e.text() << "\n";
        return 1;
    }
    if (search.Incomplete()) {
        out.flush();
        err() << "warning: " << kIncompleteSearchText << "\n";
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return platform::runTool(argc, argv, QStringLiteral("svl-adsearch"), [](const QStringList& arguments) {
        ctx().initFromExecutable(QCoreApplication::applicationFilePath());
        return run(arguments);
    });
}

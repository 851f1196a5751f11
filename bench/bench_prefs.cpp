// Prints how long the options load and save take on a full preferences file, and the file itself
// when asked ("--show").

#include "AppContext.h"
#include "Options.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

// Times repeated option loads, then repeated saves, against a preferences file set up under a
// temporary folder, and prints the mean of each.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    svl::ctx().ExecutablePath = dir.filePath("sarnivel");
    svl::ctx().ProgramFolder = dir.path() + '/';
    svl::EnsurePreferencesFile();
    svl::LoadOptions();
    // Saving once before the timing means the timed loads follow a complete write of the options.
    svl::SaveOptions();

    constexpr int kRounds = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kRounds; ++i)
        svl::LoadOptions();
    // Nanoseconds to milliseconds, then the mean: 50,000,000 ns over 200 rounds gives 0.25 ms.
    const double loadMs = t.nsecsElapsed() / 1e6 / kRounds;
    t.restart();
    for (int i = 0; i < kRounds; ++i) {
        // Alternates 300 and 301, so each save after the first has one value changed since the
        // previous save.
        svl::options().RetrieveMaxEvents = 300 + (i % 2);
        svl::SaveOptions();
    }
    const double saveMs = t.nsecsElapsed() / 1e6 / kRounds;
    std::printf("LoadOptions: %.3f ms per call\nSaveOptions (one change): %.3f ms per call\n", loadMs,
                saveMs);
    if (argc > 1 && std::strcmp(argv[1], "--show") == 0) {
        QFile f(svl::ctx().preferencesFileName());
        if (f.open(QIODevice::ReadOnly))
            std::fwrite(f.readAll().constData(), 1, static_cast<size_t>(f.size()), stdout);
    }
    return 0;
}

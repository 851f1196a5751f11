/*
 * Gives command-line tools buffered text streams over standard output and standard error and turns
 * a lost write into an exit code. Text passes from a QTextStream to a DescriptorDevice, which
 * writes it whole or remembers why it could not. runTool ties this together, and finishToolOutput
 * must come last, since buffered text may fail only when flushed.
 */
#include "StandardStreams.h"

#include "PrintableText.h"
#include "ProcessSignals.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QTextStream>

#include <unistd.h>

namespace svl::platform {

namespace {

// An open file descriptor as a device whose every write goes out at once through WriteAll; the
// first failure's reason is kept, and every write after it fails too.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    QString failure() const { return m_failure; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // A non-empty m_failure marks the device as failed, which is why an empty reason is
        // replaced by a text below.
        if (!m_failure.isEmpty())
            return -1;
        QString reason;
        if (!WriteAll(m_fd, QByteArray::fromRawData(data, size), &reason)) {
            m_failure = reason.isEmpty() ? QStringLiteral("the write failed") : reason;
            return -1;
        }
        return size;
    }

private:
    int m_fd;
    QString m_failure;
};

// The device is declared before the stream because the stream is built on it and must be destroyed
// first.
struct ToolStream {
    explicit ToolStream(int fd) : device(fd), stream(&device) {}
    DescriptorDevice device;
    QTextStream stream;

    // Flushed; the reason when anything written did not reach the descriptor.
    QString finish()
    {
        stream.flush();
        if (!device.failure().isEmpty())
            return device.failure();
        return stream.status() == QTextStream::WriteFailed ? QStringLiteral("the write failed") : QString();
    }
};

ToolStream& outStream()
{
    static ToolStream s(STDOUT_FILENO);
    return s;
}

ToolStream& errStream()
{
    static ToolStream s(STDERR_FILENO);
    return s;
}

} // namespace

// Bypasses the buffer of toolErr, so this line can appear before text still waiting there.
bool writeErrorLine(const QString& text)
{
    return WriteAll(STDERR_FILENO, (printableText(text) + QLatin1Char('\n')).toUtf8());
}

QTextStream& toolOut()
{
    return outStream().stream;
}

QTextStream& toolErr()
{
    return errStream().stream;
}

int finishToolOutput(const QString& tool, int code)
{
    // Standard output is checked first, while its failure can still be reported on standard error.
    // Code 3 becomes 1 if output was lost, but stays 3 if just standard error failed.
    const QString outFailure = outStream().finish();
    if (!outFailure.isEmpty()) {
        toolErr() << tool << ": cannot write the output: " << printableText(outFailure) << '\n';
        errStream().finish();
        return 1;
    }
    if (!errStream().finish().isEmpty() && code == 0)
        return 1;
    return code;
}

int runTool(int argc, char** argv, const QString& tool, const std::function<int(const QStringList&)>& run)
{
    ignoreWriteSignals();
    QCoreApplication app(argc, argv);
    return finishToolOutput(tool, run(app.arguments().mid(1)));
}

} // namespace svl::platform

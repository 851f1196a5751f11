#pragma once
// The throw-away SMTP server of the tests (tests/reports/smtp_test_server.py) on loopback: one
// process per test, stopped (SIGTERM, then kill) when the object ends. Its options: "--plain" (no
// STARTTLS, AUTH allowed without TLS), "--silent" (never sends a byte), "--no-end-reply" (never
// answers the end of a message's data), "--data-size-limit N" (refuses larger messages with 552);
// it refuses recipients whose address begins with "nobody@" (550). Each message it takes is a
// file, read by messages().

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace svl::test {

class SmtpServer {
public:
    explicit SmtpServer(const QStringList& extra = {})
    {
        m_proc.setProgram(QStringLiteral("/usr/bin/python3"));
        m_proc.setArguments(QStringList{svl::test::sourceDir() + "/tests/reports/smtp_test_server.py", m_dir.path()} +
                            extra);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(10000))
            return;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (t.elapsed() < 20000 && !out.contains('\n')) {
            m_proc.waitForReadyRead(500);
            out += m_proc.readAllStandardOutput();
            if (m_proc.state() != QProcess::Running)
                break;
        }
        const auto m = QRegularExpression("PORT (\\d+)").match(QString::fromLatin1(out));
        if (m.hasMatch())
            port = m.captured(1).toInt();
    }
    ~SmtpServer()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000)) {
                m_proc.kill();
                m_proc.waitForFinished(5000);
            }
        }
    }
    QString certFile() const { return m_dir.filePath("smtp-cert.pem"); }
    QStringList messages() const
    {
        QStringList list;
        for (const QString& f : QDir(m_dir.path()).entryList({"msg-*.eml"}, QDir::Files, QDir::Name))
            list << QString::fromUtf8(svl::test::readFile(m_dir.filePath(f)));
        return list;
    }
    // The command lines a "--no-end-reply" server read, "." for the end of a message's data and
    // "CLOSED" when the client closed the connection.
    QStringList commands() const
    {
        return QString::fromUtf8(svl::test::readFile(m_dir.filePath("commands.log"))).split('\n', Qt::SkipEmptyParts);
    }
    QJsonObject envelope(int i) const
    {
        const QList<QByteArray> lines = svl::test::readFile(m_dir.filePath("envelopes.jsonl")).split('\n');
        return QJsonDocument::fromJson(lines.value(i)).object();
    }
    int port = 0;

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
};

} // namespace svl::test

#include "ReportOutput.h"

namespace svl {

ReportOutput::ReportOutput(const QString& fileName) : m_fileName(fileName) {}

ReportOutput::ReportOutput(QByteArray* memory) : m_memory(memory) {}

ReportOutput::~ReportOutput()
{
    if (m_file)
        m_file->cancelWriting();
}

bool ReportOutput::open(QString* error)
{
    m_text.reserve(kBlock + 4096);
    if (m_memory)
        return true;
    m_file = std::make_unique<QSaveFile>(m_fileName);
    if (!m_file->open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot create file \"%1\". %2").arg(m_fileName, m_file->errorString());
        m_file.reset();
        return false;
    }
    return true;
}

void ReportOutput::flush()
{
    if (m_text.isEmpty())
        return;
    const QByteArray bytes = m_text.toUtf8();
    m_text.clear();
    if (m_memory) {
        m_memory->append(bytes);
        return;
    }
    if (!m_failed && m_file && m_file->write(bytes) != bytes.size())
        m_failed = true;
}

bool ReportOutput::commit(QString* error)
{
    flush();
    if (m_memory)
        return true;
    if (!m_file || m_failed || !m_file->commit()) {
        if (error)
            *error = QStringLiteral("Cannot create file \"%1\". %2")
                         .arg(m_fileName, m_file ? m_file->errorString() : QString());
        if (m_file)
            m_file->cancelWriting();
        m_file.reset();
        return false;
    }
    m_file.reset();
    return true;
}

} // namespace svl

#include "SrvQueryModel.h"

#include "DialogService.h"

#include <QColor>

#include <algorithm>

namespace svl {

SrvQueryModel::SrvQueryModel(QObject* parent) : QAbstractTableModel(parent)
{
    m_tmrClose.setInterval(kCloseDelayMs);
    m_tmrClose.setSingleShot(false);
    connect(&m_tmrClose, &QTimer::timeout, this, &SrvQueryModel::tmrCloseTimer);
    m_info = ContactingText(0, 0, 0);
}

QString SrvQueryModel::ContactingText(int online, int offline, int issues)
{
    return QStringLiteral("Contacting servers ...   Servers online: %1; Servers offline: %2; Servers with "
                          "connection issues: %3")
        .arg(online)
        .arg(offline)
        .arg(issues);
}

QString SrvQueryModel::FinishedText(int online, int offline, int issues)
{
    return QStringLiteral("Finished. Servers online: %1; Servers offline: %2; Servers with connection issues: %3")
        .arg(online)
        .arg(offline)
        .arg(issues);
}

int SrvQueryModel::ImageIndexOfCode(int code)
{
    switch (code) {
    case 0: return 4;
    case 1: return 1;
    case 2: return 3;
    case 3: return 7;
    case 4: return 6;
    case 5: return 2;
    default: return -1;
    }
}

void SrvQueryModel::Reset()
{
    m_online = m_offline = m_issues = 0;
    m_tmrClose.stop();
    m_button = QStringLiteral("Cancel");
    m_info = ContactingText(0, 0, 0);
    m_progress = 0;
    m_progressVisible = true;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    emit stateChanged();
}

void SrvQueryModel::SetProgressMaximum(int n)
{
    m_progressMaximum = std::max(1, n);
    m_progress = std::min(m_progress, m_progressMaximum);
    emit stateChanged();
}

void SrvQueryModel::RequestShow()
{
    FormShow();
    emit showRequested();
}

void SrvQueryModel::FormShow()
{
    m_showing = true;
}

void SrvQueryModel::UpdateQueryRow(const QString& server, const QString& text, int code, bool rowDone)
{
    if (!m_showing)
        return;
    int row = -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).Server == server) {
            row = i;
            break;
        }
    if (row < 0) {
        row = int(m_rows.size());
        beginInsertRows(QModelIndex(), row, row);
        m_rows.append({server, QString(), 0});
        endInsertRows();
    }
    m_rows[row].Status = text;
    m_rows[row].Code = std::uint8_t(code);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    if (rowDone) {
        CountResult(code, false);
    } else if (code != 0) {
        m_progress = std::min(m_progress + 1, m_progressMaximum);
        emit stateChanged();
    }
}

void SrvQueryModel::CountResult(int code, bool finished)
{
    if (code == 1)
        ++m_offline;
    else if (code >= 2 && code <= 4)
        ++m_issues;
    else if (code == 5)
        ++m_online;
    m_info = finished ? FinishedText(m_online, m_offline, m_issues) : ContactingText(m_online, m_offline, m_issues);
    emit stateChanged();
}

void SrvQueryModel::ScanFinished()
{
    if (!m_showing)
        return;
    CountResult(0, true);
    m_button = QStringLiteral("Finish");
    emit stateChanged();
    m_tmrClose.start();
}

void SrvQueryModel::tmrCloseTimer()
{
    m_tmrClose.stop();
    if (m_issues == 0)
        CloseQueryAndOfferRetrieval();
}

void SrvQueryModel::btnCloseClick()
{
    CloseQueryAndOfferRetrieval();
}

void SrvQueryModel::CloseQueryAndOfferRetrieval()
{
    if (!m_showing)
        return;
    m_showing = false;
    m_tmrClose.stop();
    emit hideRequested();
    if (RebuildServerIndex)
        RebuildServerIndex();
    const int count = CountNewReachableServers ? CountNewReachableServers() : 0;
    if (SetNewServerCount)
        SetNewServerCount(count);
    if (GetEventsEnabled && GetEventsEnabled() && count > 0) {
        const QString question = QStringLiteral("You have added %1 servers (successfully connected)").arg(count)
                               + QStringLiteral("\n\r\r")
                               + QStringLiteral("Do you want to get the events from the added computers?");
        if (TrayMessageDlg(question, MsgKind::Information, mbYes | mbNo) == mrYes)
            emit retrievalOfNewServersRequested();
        else if (ClearNewServerFlags) // declined: the next offer counts only servers added after it
            ClearNewServerFlags();
    }
}

int SrvQueryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SrvQueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SrvQueryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TSrvQueryLog& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == ColServer ? r.Server : r.Status;
    case Qt::ForegroundRole:
        switch (r.Code) {
        case 0: return QColor(Qt::darkBlue); // navy
        case 1: return QColor(0x80, 0x80, 0x80); // gray
        case 5: return QColor(Qt::darkGreen);
        default: return QColor(Qt::red);
        }
    case ImageIndexRole:
        return index.column() == ColServer ? QVariant(ImageIndexOfCode(r.Code)) : QVariant();
    default:
        return {};
    }
}

QVariant SrvQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == ColServer ? QStringLiteral("Computer Name") : QStringLiteral("Progress Details");
}

} // namespace svl

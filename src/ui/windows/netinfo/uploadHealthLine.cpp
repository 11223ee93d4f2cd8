/*
 * Shows the state of the live upload and of the local copy as two labels side by side. Callers
 * pass plain values to display(), which picks the wording and hands each label to setPart() for
 * its colours and text. The labels themselves hold the state: text() and the two alarm queries
 * read back what setPart() last put there.
 */
#include "ui/windows/netinfo/uploadHealthLine.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVariant>

namespace {

// White on a clear red: the contrast holds on the blue header, where red
// text alone did not.
const char *const kAlarmStyle
    = "QLabel{color:#ffffff;background-color:#d92d3a;border-radius:3px;padding:0px 4px;font-weight:bold;}";
const char *const kPlainStyle = "QLabel{color:#ffffff;background-color:transparent;padding:0px 0px;}";

QLabel *makePart(QWidget *parent, const QFont &font, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

uploadHealthLine::uploadHealthLine(const QFont &font, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("healthLine"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_upload = makePart(this, font, "uploadLabel");
    m_local = makePart(this, font, "localLabel");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(QFontMetrics(font).height());
    row->addWidget(m_upload);
    row->addWidget(m_local);
    row->addStretch(1);
    // Starts as healthy with no rate, so the labels have text, style and an alarm property before
    // the first real report.
    display(0, -1, false);
}

void uploadHealthLine::display(int upload, double rateMbits, bool localFailed)
{
    QString uploadText;
    if (upload == 2) {
        uploadText = QString::fromUtf8("上传中断");
    } else if (upload == 1) {
        uploadText = QString::fromUtf8("上传停滞");
    } else if (upload == 3) {
        uploadText = QString::fromUtf8("连接中");
    } else {
        // Codes other than 1, 2 and 3 end up here as healthy. A rate of 0 is still shown, as
        // "0.0"; 3.46 reads "上传正常 · 3.5 Mbit/s", and -1 leaves the rate out.
        uploadText = QString::fromUtf8("上传正常");
        if (rateMbits >= 0)
            uploadText
                += QString::fromUtf8(" · ") + QString::number(rateMbits, 'f', 1) + QStringLiteral(" Mbit/s");
    }
    // Just the broken upload raises the alarm; a stalled or connecting one keeps the plain style.
    setPart(m_upload, uploadText, upload == 2);
    setPart(m_local, localFailed ? QString::fromUtf8("本地录像失败") : QString::fromUtf8("本地录像正常"),
        localFailed);
    adjustSize();
}

void uploadHealthLine::setPart(QLabel *label, const QString &text, bool alarm)
{
    // Kept as a dynamic property, so the alarm queries need no parsing of style or text.
    label->setProperty("alarm", alarm);
    label->setStyleSheet(QString::fromLatin1(alarm ? kAlarmStyle : kPlainStyle));
    label->setText(text);
    label->adjustSize();
}

QString uploadHealthLine::text() const
{
    return m_upload->text() + QString::fromUtf8("　") + m_local->text();
}

bool uploadHealthLine::uploadAlarm() const
{
    return m_upload->property("alarm").toBool();
}

bool uploadHealthLine::localAlarm() const
{
    return m_local->property("alarm").toBool();
}

#pragma once

// Helpers of the widget kit tests: pictures in the working directory, trace
// capture and synthetic input.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace widgetsTest {

// Makes the project's res/ reachable as "res/" from the working directory,
// the way the client finds it beside its executable.
inline bool linkProjectRes()
{
    if (QFile::exists("res"))
        return true;
    return QFile::link(QStringLiteral(PELMAR_SOURCE_DIR "/res"), "res");
}

// Writes a solid picture of the given size (creating folders).
inline void writePicture(const QString &file, QSize size, QColor color)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    img.save(file, "PNG");
}

// Captures what is written to file descriptor 1 (trace lines) between
// construction and text().
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        m_file = std::tmpfile();
        dup2(fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }

    QString text()
    {
        restore();
        std::rewind(m_file);
        QByteArray all;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            all.append(buf, static_cast<int>(n));
        return QString::fromLatin1(all);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    int m_saved = -1;
    FILE *m_file = nullptr;
};

inline void sendMouse(
    QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button, QPoint global = QPoint(-1, -1))
{
    if (global == QPoint(-1, -1))
        global = w->mapToGlobal(local);
    const Qt::MouseButtons buttons
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void sendPlain(QWidget *w, QEvent::Type type)
{
    QEvent e(type);
    QApplication::sendEvent(w, &e);
}

} // namespace widgetsTest

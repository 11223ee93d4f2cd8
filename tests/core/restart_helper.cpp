// A minimal program with the client's shutdown path. It counts its launches
// in "launches.txt" of the working directory; on the first launch it ends its
// event loop with the code read from "first_code.txt", later launches end
// with 0.
#include "app/startup.h"
#include "core/dirMgr.h"

#include <QFile>
#include <QTimer>

int main(int argc, char **argv)
{
    std::unique_ptr<QApplication> app(new QApplication(argc, argv));
    dirMgr::instance()->init();

    QFile launches("launches.txt");
    launches.open(QIODevice::ReadWrite | QIODevice::Append);
    launches.seek(0);
    const int before = launches.readAll().count('\n');
    launches.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    launches.close();

    int code = 0;
    if (before == 0) {
        QFile first("first_code.txt");
        if (first.open(QIODevice::ReadOnly))
            code = first.readAll().trimmed().toInt();
    }
    QTimer::singleShot(0, [code] { QCoreApplication::exit(code); });
    const int loopCode = app->exec();
    return finishApplication(loopCode, app);
}

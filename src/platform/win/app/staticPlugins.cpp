// Qt is linked statically on Windows: its platform plugin is imported here,
// since a static Qt loads no plugin at run time.
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)

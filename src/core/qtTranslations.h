#pragma once

class QCoreApplication;

// Makes Qt's own texts (the standard buttons OK, Cancel, Yes, No, the file
// dialog) Chinese like the rest of the client: installs Qt's translation
// "qtbase_zh_CN" from Qt's translations folder into `app`, which owns it.
// False, and Qt keeps its English texts, when the translation is not
// installed (Debian: qttranslations5-l10n). Call once, on the UI thread,
// after the application object exists.
bool installQtTranslations(QCoreApplication *app);

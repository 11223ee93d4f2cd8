#pragma once

// Makes the font family the windows ask for ("微软雅黑" on Windows) resolve to
// an installed CJK font, so text looks the same on every machine. Call after
// the application object exists.
void platformInstallFonts();

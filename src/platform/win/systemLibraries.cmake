# The system libraries the Windows backends call: Direct3D and DXGI for the
# duplication, GDI and USER for the fallback capture and the windows of other
# programs, IP Helper and Winsock for the adapters and sockets. DbgHelp is
# loaded from System32 at run time, not linked.
set(PELMAR_WIN_SYSTEM_LIBS d3d11 dxgi iphlpapi ws2_32 gdi32 user32)

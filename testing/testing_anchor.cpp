// Keeps the support library non-empty before its first helper lands.
namespace zema_testing { int anchor = 0; }

// Font and display libraries keep caches for the life of the process (fontconfig's font
// sets, Pango's font maps, the display connection); the leak checker of sanitizer builds would
// report them at exit. Only their own allocations are named here.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libfreetype.so\n"
         "leak:libcairo.so\n"
         "leak:libSDL2-2.0.so\n"
         "leak:libX11.so\n"
         // On Wayland: the compositor connection and the renderer the window surface uses.
         "leak:libwayland-client.so\n"
         "leak:libdecor-0.so\n"
         "leak:libEGL.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libGLESv2.so\n"
         "leak:libglapi.so\n"
         "leak:swrast_dri.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n";
}

# Installs the desktop entry naming the program by its full installed path, as this install's prefix makes it
# (`cmake --install --prefix ~/.local`, or the package's /usr): a desktop session started before the prefix's
# bin folder was on PATH would not find the program by its name alone. Run at install time through
# install(SCRIPT), after install(CODE) has set KEBABIA_BINDIR, KEBABIA_DATADIR (GNUInstallDirs' folders),
# KEBABIA_DESKTOP_IN (the entry with @KEBABIA_EXEC@) and KEBABIA_DESKTOP_OUT (where to fill it in).
if(IS_ABSOLUTE "${KEBABIA_BINDIR}")
  set(program "${KEBABIA_BINDIR}/kebabia")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${KEBABIA_BINDIR}/kebabia")
endif()
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "the install's prefix has a line break: a desktop entry cannot name ${program}")
endif()

# The Exec key's rules (freedesktop.org's desktop entry format): an argument with a reserved character is quoted whole,
# and inside the quotes ", `, $ and \ take a backslash; then the value, a string, writes each backslash twice;
# a % is written %% (a single one starts a field code).
set(exec "${program}")
set(quoted FALSE)
foreach(reserved " " "\t" "\"" "'" "\\" ">" "<" "~" "|" "&" "$" "*" "?" "#" "(" ")" "`")
  string(FIND "${program}" "${reserved}" at)
  if(at GREATER -1)
    set(quoted TRUE)
  endif()
endforeach()
if(quoted)
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" KEBABIA_EXEC "${exec}")

set(datadir "${KEBABIA_DATADIR}")
if(NOT IS_ABSOLUTE "${datadir}")
  set(datadir "${CMAKE_INSTALL_PREFIX}/${datadir}")
endif()
configure_file("${KEBABIA_DESKTOP_IN}" "${KEBABIA_DESKTOP_OUT}" @ONLY)
# file(INSTALL) would skip an entry whose time, to the second, is the one filled in just now for another path.
get_filename_component(name "${KEBABIA_DESKTOP_OUT}" NAME)
file(REMOVE "$ENV{DESTDIR}${datadir}/applications/${name}")
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${KEBABIA_DESKTOP_OUT}")

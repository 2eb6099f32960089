# What a distribution wants beside the program (manual pages, AppStream
# metainfo, copyright and changelog), and the Debian package made of the
# whole install: `cpack -G DEB` in a build folder writes
# mirufe_<version>_<arch>.deb. scripts/package.sh builds one from scratch.

# One manual page per program on the PATH, in English and in Japanese
# (docs/man/ja); a new program adds its page here.
set(MIRUFE_MAN_PAGES
  docs/man/mirufe.1
  docs/man/mirufe-talk.1
  docs/man/mirufe-dict.1
)

find_program(MIRUFE_GZIP gzip REQUIRED)
set(MIRUFE_PACKAGE_DOCS)
# Compressed without name or time stamp (-n), so the same page makes the same bytes.
function(mirufe_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$1\" -9n <\"$2\" >\"$3\"" sh ${MIRUFE_GZIP} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  set(MIRUFE_PACKAGE_DOCS ${MIRUFE_PACKAGE_DOCS} ${output} PARENT_SCOPE)
endfunction()

# Each page has a Japanese translation of the same name in docs/man/ja,
# installed where man finds it for a Japanese locale.
foreach(page IN LISTS MIRUFE_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  get_filename_component(dir ${page} DIRECTORY)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${name})
  mirufe_gzip(${CMAKE_SOURCE_DIR}/${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  mirufe_gzip(${CMAKE_SOURCE_DIR}/${dir}/ja/${name} ${CMAKE_BINARY_DIR}/man/ja/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/ja/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man${section})
endforeach()

install(FILES resources/${MIRUFE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian's names: a package whose version has no Debian revision keeps its
# history in changelog.gz.
mirufe_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(mirufe_package_docs ALL DEPENDS ${MIRUFE_PACKAGE_DOCS})

set(MIRUFE_PACKAGE_MAINTAINER "Mirufe developers <mirufe@users.noreply.github.com>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME mirufe)
set(CPACK_PACKAGE_VENDOR "The Mirufe developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop chatterbot who speaks Japanese and learns from you")
set(CPACK_PACKAGE_DESCRIPTION [=[
Mirufe (ミルフェ) is a cheerful, slightly airheaded young woman who lives in
a small window on your desktop. You type a sentence in Japanese and she
answers from her dictionary. When she does not know what to say she asks
you to teach her, and from then on she knows.

Between conversations she talks to herself, now and then pops out to the
toilet, the shower or for a nap, and her rank grows with everything you
teach her. In guest mode she learns by herself from another dictionary.

She speaks Japanese only: typing to her needs a Japanese input method such
as fcitx5-mozc or ibus-mozc. The package also holds mirufe-talk, which
prints her answer to a sentence from the shell, and mirufe-dict, which
checks her dictionary and lets you edit it as UTF-8 text.

ミルフェは、デスクトップの小さなウィンドウに住んでいる、
明るくてちょっと天然な女の子です。日本語で話しかけると、
辞書から答えてくれます。答えがわからないときは「教えて」と
頼んでくるので、教えてあげれば次からはちゃんと答えます。

話していないときは独り言を言ったり、トイレやシャワーや
お昼寝で席を外したりします。教えた言葉が増えるほど、
ランクも上がっていきます。話しかけるには、fcitx5-mozc や
ibus-mozc などの日本語入力が必要です。]=])
set(CPACK_PACKAGE_CONTACT "${MIRUFE_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIRUFE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/mirufe/mirufe)
# The libraries come from the binaries (the X11 and offscreen platform
# plugins are in libqt6gui6). Everything she shows is Japanese, so a font
# with Japanese in it is a dependency, not a recommendation: the small IPA
# Gothic (3.5 MB) first, any font that provides the Japanese gothic name, or
# Noto CJK where it is already installed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-japanese-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fcitx5-mozc | ibus-mozc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

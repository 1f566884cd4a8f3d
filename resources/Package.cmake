# The Debian package (scripts/package): `cpack -G DEB` in a build configured for /usr.
# The libraries the programs and the model module link are found by dpkg-shlibdeps; what they
# open or run at run time is listed here by its Debian package name.
set(CPACK_PACKAGE_NAME quillmore)
set(CPACK_PACKAGE_VENDOR "The Quillmore developers")
set(CPACK_PACKAGE_CONTACT "The Quillmore developers <developers@quillmore.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "translator for text, documents, manga, speech and the screen")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillmore is for understanding what is written or spoken in a language you do not know:\n"
  "text typed live, documents that come back as the same kind of file, manga pages with the\n"
  "translation painted into the speech bubbles, live subtitles of what the computer plays,\n"
  "and any area of the screen. It translates on the device with downloadable language packs\n"
  "and the system's Apertium pairs, or with Claude and your own key.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${QUILLMORE_HOMEPAGE}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The model module is a private library of the programs, not one for other packages.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# What the programs open or run by name: the Qt platform plugins (only recommended by Qt's own
# packages), the Apertium pipeline, BLAS for libtorch, the voices, the CA list for HTTPS, the
# fonts translations are painted in, and a Tesseract model for every language that can be picked
# and for every script the detector finds.
set(quillmore_runtime_packages
  qt6-qpa-plugins apertium libopenblas0-pthread espeak-ng-data ca-certificates
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk fonts-manrope fonts-jetbrains-mono
  tesseract-ocr tesseract-ocr-osd tesseract-ocr-eng
  tesseract-ocr-jpn tesseract-ocr-jpn-vert tesseract-ocr-chi-sim tesseract-ocr-chi-sim-vert
  tesseract-ocr-chi-tra tesseract-ocr-chi-tra-vert tesseract-ocr-kor tesseract-ocr-kor-vert
  tesseract-ocr-afr tesseract-ocr-amh tesseract-ocr-ara tesseract-ocr-ben tesseract-ocr-bul
  tesseract-ocr-ces tesseract-ocr-dan tesseract-ocr-deu tesseract-ocr-ell tesseract-ocr-fas
  tesseract-ocr-fil tesseract-ocr-fin tesseract-ocr-fra tesseract-ocr-heb tesseract-ocr-hin
  tesseract-ocr-hun tesseract-ocr-ind tesseract-ocr-ita tesseract-ocr-msa tesseract-ocr-nld
  tesseract-ocr-nor tesseract-ocr-pol tesseract-ocr-por tesseract-ocr-ron tesseract-ocr-rus
  tesseract-ocr-spa tesseract-ocr-swa tesseract-ocr-swe tesseract-ocr-tam tesseract-ocr-tel
  tesseract-ocr-tha tesseract-ocr-tur tesseract-ocr-ukr tesseract-ocr-urd tesseract-ocr-vie
  tesseract-ocr-yor
  tesseract-ocr-script-arab tesseract-ocr-script-beng tesseract-ocr-script-cyrl
  tesseract-ocr-script-deva tesseract-ocr-script-ethi tesseract-ocr-script-grek
  tesseract-ocr-script-hebr tesseract-ocr-script-taml tesseract-ocr-script-telu
  tesseract-ocr-script-thai)
list(JOIN quillmore_runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# English to Spanish works offline from the first start; Wayland sessions get native windows;
# the keyring keeps the Claude key.
# qt6-translations-l10n: the words of Qt's own dialogs in the person's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "apertium-eng-spa, qt6-wayland, gnome-keyring, qt6-translations-l10n")
set(CPACK_GENERATOR DEB)
include(CPack)

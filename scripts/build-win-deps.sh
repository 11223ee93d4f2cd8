#!/usr/bin/env bash
# Builds the static Windows libraries the client links (OpenSSL, x264,
# FFmpeg, libqrencode, qtbase) from Debian's own source packages, with
# mingw-w64, into a prefix under the user's cache folder:
#
#   ${XDG_CACHE_HOME:-~/.cache}/pelmar-win-deps/<versions>-<hash of this script>
#
# The prefix path is printed on the last line. A finished prefix is found
# again at once; an interrupted build resumes at the first component whose
# install is not marked done. The machine's apt sources are never touched:
# the deb-src entries live in a private apt folder next to the prefixes.
#
#   scripts/build-win-deps.sh            build (or find) the prefix
#   scripts/build-win-deps.sh --print    print the prefix path, build nothing
set -euo pipefail

# Source package versions of Debian 12 (bookworm and its security updates).
QTBASE_VERSION=5.15.8+dfsg-11+deb12u3
FFMPEG_VERSION=7:5.1.9-0+deb12u1
X264_VERSION=2:0.164.3095+gitbaee400-3
OPENSSL_VERSION=3.0.20-1~deb12u2
QRENCODE_VERSION=4.1.1-1

HOST=x86_64-w64-mingw32
JOBS="$(nproc)"

script_hash="$(sha256sum "$0" | cut -c1-12)"
short() { local v="${1#*:}"; echo "${v%%-*}" | sed 's/+dfsg//; s/+git.*//'; }
key="qt$(short $QTBASE_VERSION)-ffmpeg$(short $FFMPEG_VERSION)-x264.$(short $X264_VERSION)-openssl$(short $OPENSSL_VERSION)-qrencode$(short $QRENCODE_VERSION)-$script_hash"
root="${XDG_CACHE_HOME:-$HOME/.cache}/pelmar-win-deps"
prefix="$root/$key"
work="$root/work-$key"

if [ "${1:-}" = "--print" ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then
  echo "build-win-deps: already built"
  echo "$prefix"
  exit 0
fi

for tool in $HOST-gcc $HOST-g++ $HOST-windres nasm perl make cmake dpkg-source apt-get; do
  command -v "$tool" >/dev/null || { echo "build-win-deps: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

mkdir -p "$prefix" "$work/src" "$work/build"
echo "build-win-deps: prefix $prefix"
echo "build-win-deps: work folder $work (removed when all is built)"

# step NAME FUNCTION: runs FUNCTION unless NAME's install is marked done,
# and prints how long it took.
step() {
  local name="$1" fn="$2"
  if [ -f "$prefix/.done-$name" ]; then
    echo "build-win-deps: $name already built"
    return 0
  fi
  echo "build-win-deps: building $name"
  local t0=$SECONDS
  "$fn"
  touch "$prefix/.done-$name"
  local s=$((SECONDS - t0))
  printf 'build-win-deps: %s took %dm%02ds\n' "$name" $((s / 60)) $((s % 60))
}

apt_dir="$root/apt"
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir"
  -o "Dir::State::Lists=$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
# apt's download user cannot enter root's cache folder.
if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o APT::Sandbox::User=root); fi

fetch_sources() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # The same mirrors and key as the machine's own deb entries, for sources.
  cat >"$apt_dir/src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get "${apt_opts[@]}" -q update >/dev/null
  local pkg
  for pkg in qtbase-opensource-src=$QTBASE_VERSION ffmpeg=$FFMPEG_VERSION x264=$X264_VERSION \
    openssl=$OPENSSL_VERSION qrencode=$QRENCODE_VERSION; do
    local name="${pkg%%=*}"
    rm -rf "$work/src/$name" "$work/src/$name.pkg"
    mkdir -p "$work/src/$name.pkg"
    if (cd "$work/src/$name.pkg" && apt-get "${apt_opts[@]}" -q source --download-only "$pkg" >/dev/null); then
      # The archive's index already checked the files' hashes.
      dpkg-source --no-check -x "$work/src/$name.pkg"/*.dsc "$work/src/$name" >/dev/null
      continue
    fi
    # Some mirrors lack a package's Debian patches; the upstream tarball of
    # the same version is then built as released.
    local orig
    orig="$(ls "$work/src/$name.pkg"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)"
    if [ -z "$orig" ]; then
      echo "build-win-deps: $pkg could not be fetched; the archive lists:" >&2
      apt-cache "${apt_opts[@]}" showsrc "$name" | grep '^Version:' >&2
      echo "build-win-deps: update the version at the top of $0" >&2
      exit 1
    fi
    echo "build-win-deps: $name: Debian's patches could not be fetched, building $(basename "$orig")"
    mkdir -p "$work/src/$name"
    tar -xf "$orig" -C "$work/src/$name" --strip-components=1
  done
}

build_openssl() {
  local b="$work/build/openssl"
  rm -rf "$b" && cp -a "$work/src/openssl" "$b" && cd "$b"
  ./Configure mingw64 --cross-compile-prefix=$HOST- no-shared no-tests \
    --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" >/dev/null
  make -j"$JOBS" build_libs >/dev/null
  make install_dev >/dev/null
}

build_x264() {
  local b="$work/build/x264"
  rm -rf "$b" && cp -a "$work/src/x264" "$b" && cd "$b"
  ./configure --host=$HOST --cross-prefix=$HOST- --prefix="$prefix" --enable-static \
    --disable-cli --disable-opencl >/dev/null
  make -j"$JOBS" >/dev/null
  make install-lib-static >/dev/null
}

build_ffmpeg() {
  local b="$work/build/ffmpeg"
  rm -rf "$b" && mkdir -p "$b" && cd "$b"
  # Only what the client uses: H.264 through libx264 to FLV over RTMP and to
  # the local copy (Matroska or MP4), and the decoder, parser and demuxers
  # that read a recording back for the export and the checks.
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" "$work/src/ffmpeg/configure" \
    --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --cross-prefix=$HOST- \
    --enable-cross-compile --pkg-config=pkg-config --pkg-config-flags=--static \
    --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib" \
    --enable-static --disable-shared --disable-programs --disable-doc --disable-debug \
    --disable-everything --disable-autodetect --enable-w32threads \
    --enable-gpl --enable-libx264 --enable-swscale --disable-postproc --disable-swresample \
    --enable-encoder=libx264 --enable-decoder=h264 --enable-parser=h264 \
    --enable-muxer=flv,matroska,mp4,mov,h264 --enable-demuxer=flv,matroska,mov,h264 \
    --enable-bsf=h264_mp4toannexb,extract_extradata \
    --enable-protocol=rtmp,tcp,file >/dev/null
  make -j"$JOBS" >/dev/null
  make install >/dev/null
}

build_qrencode() {
  local b="$work/build/qrencode"
  rm -rf "$b" && mkdir -p "$b" && cd "$b"
  cmake -S "$work/src/qrencode" -B . -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=$HOST-gcc -DCMAKE_RC_COMPILER=$HOST-windres \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=NO -DWITH_TESTS=NO -DWITHOUT_PNG=ON >/dev/null
  cmake --build . -j"$JOBS" >/dev/null
  cmake --install . >/dev/null
}

build_qtbase() {
  local b="$work/build/qtbase"
  rm -rf "$b" && mkdir -p "$b" && cd "$b"
  # The tablet header of the windows plugin is not in Debian's source tarball,
  # so tablet events are left out. Qt's OpenSSL backend is linked in, so
  # HTTPS needs no DLL beside the program.
  "$work/src/qtbase-opensource-src/configure" -xplatform win32-g++ \
    -device-option CROSS_COMPILE=$HOST- -prefix "$prefix" \
    -opensource -confirm-license -release -static -nomake examples -nomake tests \
    -no-opengl -no-dbus -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype \
    -qt-harfbuzz -no-icu -no-feature-tabletevent -no-sql-sqlite -no-sql-odbc \
    -openssl-linked OPENSSL_PREFIX="$prefix" \
    OPENSSL_LIBS="-lssl -lcrypto -lws2_32 -lgdi32 -lcrypt32 -ladvapi32 -luser32" >configure.log 2>&1 ||
    { tail -40 configure.log >&2; return 1; }
  make -j"$JOBS" >make.log 2>&1 || { grep -m20 -B2 -A5 'error' make.log >&2; return 1; }
  make install >/dev/null
}

total0=$SECONDS
step sources fetch_sources
step openssl build_openssl
step x264 build_x264
step ffmpeg build_ffmpeg
step qrencode build_qrencode
step qtbase build_qtbase
touch "$prefix/.complete"
rm -rf "$work"
s=$((SECONDS - total0))
printf 'build-win-deps: done in %dm%02ds\n' $((s / 60)) $((s % 60))
echo "$prefix"

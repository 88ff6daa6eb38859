# Shared by the build scripts: package installation and configure helpers.
# Sourced, not run.

KELVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KELVANE_JOBS=${KELVANE_JOBS:-$(nproc)}

log() { printf '\n==> %s\n' "$*"; }

# as_root COMMAND...: runs COMMAND as root, through sudo unless this already
# is root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

# enable_architecture ARCH: lets apt and dpkg take packages of ARCH, unless
# it is this machine's own architecture; the package lists need an apt-get
# update afterwards.
enable_architecture() {
  [ "$1" != "$(dpkg --print-architecture)" ] || return 0
  dpkg --print-foreign-architectures | grep -qx "$1" || as_root dpkg --add-architecture "$1"
}

# Installs, with apt-get, every listed Debian package that is not installed
# yet. Packages of a foreign architecture (name:arch) get that architecture
# enabled first.
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  for package in "${missing[@]}"; do
    case "$package" in
      *:*) enable_architecture "${package##*:}" ;;
    esac
  done
  log "installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# unpack_foreign_packages ARCH DIR PACKAGE...: downloads Debian's packages of
# the foreign architecture ARCH and unpacks them into DIR, a sysroot of their
# own, without installing them: dpkg could not install them beside a cross
# toolchain, whose own packages conflict with their dependencies. Nothing
# outside DIR changes but apt's list of architectures. DIR is kept for later
# runs while it holds the same packages.
unpack_foreign_packages() {
  local arch=$1 dir=$2 package
  shift 2
  local stamp="$dir.packages" wanted="$*"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -d "$dir" ] && return 0
  local qualified=()
  for package in "$@"; do
    qualified+=("$package:$arch")
  done
  enable_architecture "$arch"
  apt-cache show --no-all-versions "${qualified[@]}" >/dev/null 2>&1 || {
    log "updating the package lists for $arch"
    as_root apt-get update -q
  }
  log "unpacking ${qualified[*]} into $dir"
  rm -rf "$dir" "$dir.debs" "$stamp"
  mkdir -p "$dir.debs"
  (cd "$dir.debs" && apt-get download -q "${qualified[@]}")
  local deb
  for deb in "$dir.debs"/*.deb; do
    dpkg-deb -x "$deb" "$dir"
  done
  rm -rf "$dir.debs"
  echo "$wanted" >"$stamp"
}

# What building and installing the library and its Python module need, and
# what their tests add.
KELVANE_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config zlib1g-dev libzstd-dev
                        python3-dev pybind11-dev)
KELVANE_TEST_PACKAGES=(python3 googletest libbenchmark-dev python3-pytest)
# The peers that bench/peers measures the library against, with their schema
# compilers; the linux configuration builds that benchmark.
KELVANE_PEER_PACKAGES=(libthrift-dev thrift-compiler libmsgpack-cxx-dev libcapnp-dev
                       capnproto libflatbuffers-dev flatbuffers-compiler libavro-dev)
KELVANE_CLANG_PACKAGES=(clang libclang-rt-14-dev)
KELVANE_WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix wine wine32:i386 libz-mingw-w64-dev)
KELVANE_BIGENDIAN_PACKAGES=(g++-s390x-linux-gnu qemu-user)
# Debian's own s390x packages that the bigendian configuration unpacks into a
# sysroot of its own (unpack_foreign_packages) rather than installs.
KELVANE_BIGENDIAN_SYSROOT_PACKAGES=(zlib1g-dev)

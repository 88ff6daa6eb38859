# Shared by the build scripts: package installation and configure helpers.
# Sourced, not run.

KELVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KELVANE_JOBS=${KELVANE_JOBS:-$(nproc)}

log() { printf '\n==> %s\n' "$*"; }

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
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  for package in "${missing[@]}"; do
    case "$package" in
      *:i386)
        dpkg --print-foreign-architectures | grep -qx i386 ||
          $sudo dpkg --add-architecture i386 ;;
    esac
  done
  log "installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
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

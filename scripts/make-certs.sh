#!/usr/bin/env bash
# make-certs.sh DIR HOST...: the system's own certificate authority and one certificate per
# host, for the TLS transport (corba.ssl.*). Writes, all readable by this user only:
#   DIR/ca.pem          the authority's certificate: corba.ssl.ca_file on every host
#   DIR/ca.key          the authority's key: keep it off the hosts
#   DIR/<HOST>.pem      the host's certificate and key: corba.ssl.key_file on that host
# An authority already in DIR is kept, so hosts can be added later. With
# KEY_PASSWORD_FILE set, the host keys are encrypted with the password in that file
# (then corba.ssl.key_password_file names it).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR HOST..." >&2
  exit 2
fi
dir=$1
shift
umask 077
mkdir -p "$dir"
days=3650
if [ ! -f "$dir/ca.pem" ]; then
  openssl req -x509 -newkey rsa:3072 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -days "$days" -subj "/CN=system authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
fi
for host in "$@"; do
  tmp=$(mktemp -d)
  openssl req -newkey rsa:3072 -nodes -keyout "$tmp/key.pem" -out "$tmp/req.csr" \
    -subj "/CN=$host" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\nsubjectAltName=DNS:%s\n' \
    "$host" >"$tmp/ext"
  openssl x509 -req -in "$tmp/req.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -out "$tmp/cert.pem" -days "$days" -extfile "$tmp/ext" 2>/dev/null
  if [ -n "${KEY_PASSWORD_FILE:-}" ]; then
    openssl pkey -in "$tmp/key.pem" -aes256 -passout "file:$KEY_PASSWORD_FILE" -out "$tmp/key.enc"
    mv "$tmp/key.enc" "$tmp/key.pem"
  fi
  cat "$tmp/cert.pem" "$tmp/key.pem" >"$dir/$host.pem"
  rm -rf "$tmp"
  echo "$dir/$host.pem"
done

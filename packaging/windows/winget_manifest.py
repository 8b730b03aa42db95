#!/usr/bin/env python3
"""Writes the winget manifest of a release (manifest version 1.6.0, in three files: version,
installer, default locale de-DE) for its published NSIS installer and MSI package, with the
SHA-256 of each file as it is published, that is after Authenticode signing."""

import argparse
import hashlib
import json
import os

MANIFEST_VERSION = "1.6.0"
LOCALE = "de-DE"
# WebView2 is installed apart from the program; winget installs it first.
WEBVIEW2_PACKAGE = "Microsoft.EdgeWebView2Runtime"


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest().upper()


def scalar(value):
    # A JSON string is a YAML double-quoted scalar: nothing in a value can change the structure.
    return json.dumps(value, ensure_ascii=False) if isinstance(value, str) else str(value)


def emit(value, indent=0):
    pad = " " * indent
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, (dict, list)):
                lines.append(f"{pad}{key}:")
                lines.extend(emit(item, indent + 2))
            else:
                lines.append(f"{pad}{key}: {scalar(item)}")
    else:
        for item in value:
            if isinstance(item, dict):
                first, *rest = emit(item, indent + 2)
                lines.append(f"{pad}- {first.lstrip()}")
                lines.extend(rest)
            else:
                lines.append(f"{pad}- {scalar(item)}")
    return lines


def write(folder, name, manifest_type, document):
    document["ManifestType"] = manifest_type
    document["ManifestVersion"] = MANIFEST_VERSION
    schema = f"https://aka.ms/winget-manifest.{manifest_type}.{MANIFEST_VERSION}.schema.json"
    text = f"# yaml-language-server: $schema={schema}\n\n" + "\n".join(emit(document)) + "\n"
    partial = os.path.join(folder, name + ".partial")
    with open(partial, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(partial, os.path.join(folder, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("out-dir", "id", "version", "publisher", "name", "license", "description",
                   "info-url", "download-url", "nsis", "msi", "upgrade-code", "app-id"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    os.makedirs(args.out_dir, exist_ok=True)
    base = args.download_url.rstrip("/")
    identity = {"PackageIdentifier": args.id, "PackageVersion": args.version}
    write(args.out_dir, f"{args.id}.yaml", "version", {**identity, "DefaultLocale": LOCALE})
    # The exit codes of docs/windows-deployment.md that winget can explain to its user.
    nsis_codes = [
        {"InstallerReturnCode": 3, "ReturnResponse": "missingDependency"},
        {"InstallerReturnCode": 4, "ReturnResponse": "blockedByPolicy"},
        {"InstallerReturnCode": 5, "ReturnResponse": "downgrade"},
        {"InstallerReturnCode": 6, "ReturnResponse": "packageInUse"},
    ]
    write(args.out_dir, f"{args.id}.installer.yaml", "installer", {
        **identity,
        "InstallerLocale": LOCALE,
        "Platform": ["Windows.Desktop"],
        "MinimumOSVersion": "10.0.17763.0",
        # Per user only: the program updates itself with the user's rights.
        "Scope": "user",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "UpgradeBehavior": "install",
        "Dependencies": {"PackageDependencies": [{"PackageIdentifier": WEBVIEW2_PACKAGE}]},
        "Installers": [
            {
                "Architecture": "x64",
                "InstallerType": "nullsoft",
                "InstallerUrl": f"{base}/{os.path.basename(args.nsis)}",
                "InstallerSha256": sha256(args.nsis),
                "InstallerSwitches": {"SilentWithProgress": "/P", "Upgrade": "/UPDATE"},
                "ExpectedReturnCodes": nsis_codes,
                "ProductCode": args.app_id,
            },
            {
                "Architecture": "x64",
                "InstallerType": "wix",
                "InstallerUrl": f"{base}/{os.path.basename(args.msi)}",
                "InstallerSha256": sha256(args.msi),
                "AppsAndFeaturesEntries": [{"UpgradeCode": args.upgrade_code}],
            },
        ],
    })
    write(args.out_dir, f"{args.id}.locale.{LOCALE}.yaml", "defaultLocale", {
        **identity,
        "PackageLocale": LOCALE,
        "Publisher": args.publisher,
        "PublisherUrl": args.info_url,
        "PackageName": args.name,
        "PackageUrl": args.info_url,
        "License": args.license,
        "ShortDescription": args.description,
    })


if __name__ == "__main__":
    main()

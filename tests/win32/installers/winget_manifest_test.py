#!/usr/bin/python3
"""The winget manifest the build writes for its installers: each of its three files checked
against the rules of winget's manifest schema 1.6.0 (the fields this manifest uses, with their
types, patterns, lengths and enumerations, and every required field), the hashes against the
installers themselves, and the values carried through YAML exactly as given.

Usage: winget_manifest_test.py <generator> <nsis installer> <msi package> <work folder>"""

import copy
import hashlib
import os
import shutil
import subprocess
import sys
import unittest

import jsonschema
import yaml

GENERATOR, NSIS, MSI, WORK = sys.argv[1:5]

# The rules of winget's published schemas (manifest version 1.6.0) for the fields used here.
UINT16 = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
NO_PATH_CHARACTERS = r'[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}'
COMMON = {
    "PackageIdentifier": {"type": "string", "maxLength": 128,
                          "pattern": rf"^{NO_PATH_CHARACTERS}(\.{NO_PATH_CHARACTERS}){{1,7}}$"},
    "PackageVersion": {"type": "string", "maxLength": 128,
                       "pattern": r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'},
    "ManifestVersion": {"type": "string", "pattern": rf"^{UINT16}(\.{UINT16}){{2}}$"},
}
LOCALE = {"type": "string", "maxLength": 20,
          "pattern": r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"}
URL = {"type": "string", "maxLength": 2048, "pattern": r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"}
RETURN_CODE = {"type": "integer", "not": {"enum": [0]}, "minimum": -2147483648,
               "maximum": 4294967295}
RESPONSES = ["packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
             "missingDependency", "diskFull", "insufficientMemory", "invalidParameter",
             "noNetwork", "contactSupport", "rebootRequiredToFinish", "rebootRequiredForInstall",
             "rebootInitiated", "cancelledByUser", "alreadyInstalled", "downgrade",
             "blockedByPolicy", "systemNotSupported", "custom"]
SWITCH = {"type": "string", "minLength": 1, "maxLength": 512}


def document(manifest_type, properties, required):
    return {
        "type": "object",
        "additionalProperties": False,
        "properties": {**COMMON, **properties, "ManifestType": {"const": manifest_type}},
        "required": ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion",
                     *required],
    }


INSTALLER = {
    "type": "object",
    "additionalProperties": False,
    "properties": {
        "Architecture": {"enum": ["x86", "x64", "arm", "arm64", "neutral"]},
        "InstallerType": {"enum": ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix",
                                   "burn", "pwa", "portable"]},
        "InstallerUrl": URL,
        "InstallerSha256": {"type": "string", "pattern": "^[A-Fa-f0-9]{64}$"},
        "InstallerSwitches": {"type": "object", "additionalProperties": False, "properties": {
            name: SWITCH for name in ("Silent", "SilentWithProgress", "Interactive",
                                      "InstallLocation", "Log", "Upgrade")}},
        "ExpectedReturnCodes": {"type": "array", "maxItems": 128, "items": {
            "type": "object", "additionalProperties": False,
            "properties": {"InstallerReturnCode": RETURN_CODE, "ReturnResponse": {"enum": RESPONSES}},
            "required": ["InstallerReturnCode", "ReturnResponse"]}},
        "ProductCode": {"type": "string", "minLength": 1, "maxLength": 255},
        "AppsAndFeaturesEntries": {"type": "array", "maxItems": 128, "items": {
            "type": "object", "additionalProperties": False,
            "properties": {"UpgradeCode": {"type": "string", "minLength": 1, "maxLength": 255}}}},
    },
    "required": ["Architecture", "InstallerType", "InstallerUrl", "InstallerSha256"],
}

SCHEMAS = {
    "version": document("version", {"DefaultLocale": LOCALE}, ["DefaultLocale"]),
    "installer": document("installer", {
        "InstallerLocale": LOCALE,
        "Platform": {"type": "array", "maxItems": 2, "uniqueItems": True,
                     "items": {"enum": ["Windows.Desktop", "Windows.Universal"]}},
        "MinimumOSVersion": {"type": "string", "pattern": rf"^{UINT16}(\.{UINT16}){{0,3}}$"},
        "Scope": {"enum": ["user", "machine"]},
        "InstallModes": {"type": "array", "maxItems": 3, "uniqueItems": True,
                         "items": {"enum": ["interactive", "silent", "silentWithProgress"]}},
        "UpgradeBehavior": {"enum": ["install", "uninstallPrevious"]},
        "Dependencies": {"type": "object", "additionalProperties": False, "properties": {
            "PackageDependencies": {"type": "array", "maxItems": 16, "items": {
                "type": "object", "additionalProperties": False,
                "properties": {"PackageIdentifier": COMMON["PackageIdentifier"],
                               "MinimumVersion": COMMON["PackageVersion"]},
                "required": ["PackageIdentifier"]}}}},
        "Installers": {"type": "array", "minItems": 1, "maxItems": 1024, "items": INSTALLER},
    }, ["Installers"]),
    "defaultLocale": document("defaultLocale", {
        "PackageLocale": LOCALE,
        "Publisher": {"type": "string", "minLength": 2, "maxLength": 256},
        "PublisherUrl": URL,
        "PackageName": {"type": "string", "minLength": 2, "maxLength": 256},
        "PackageUrl": URL,
        "License": {"type": "string", "minLength": 3, "maxLength": 512},
        "ShortDescription": {"type": "string", "minLength": 3, "maxLength": 256},
    }, ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"]),
}

PACKAGE_ID = "Kelvo.KelvoHub"
UPGRADE_CODE = "{D5F09F2E-772D-5507-9C85-4C45656041F0}"


def generate(folder, publisher="Kelvo", description="Der Kelvo Hub als eigenes Programm"):
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([sys.executable, GENERATOR, "--out-dir", folder, "--id", PACKAGE_ID,
                    "--version", "0.2.12", "--publisher", publisher, "--name", "Kelvo Hub",
                    "--license", "Proprietär", "--description", description,
                    "--info-url", "https://hub.kelvo.de", "--download-url",
                    "https://hub.kelvo.de/programm/", "--nsis", NSIS, "--msi", MSI,
                    "--upgrade-code", UPGRADE_CODE, "--app-id", "de.kelvo.hub"], check=True)
    manifests = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            loaded = yaml.safe_load(f)
        manifests[loaded["ManifestType"]] = (name, loaded)
    return manifests


def errors(manifest_type, manifest):
    validator = jsonschema.Draft7Validator(SCHEMAS[manifest_type])
    return [error.message for error in validator.iter_errors(manifest)]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest().upper()


class WingetManifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.manifests = generate(os.path.join(WORK, "manifest"))

    def test_three_files_each_valid_for_one_package_version(self):
        self.assertEqual({"version": f"{PACKAGE_ID}.yaml",
                          "installer": f"{PACKAGE_ID}.installer.yaml",
                          "defaultLocale": f"{PACKAGE_ID}.locale.de-DE.yaml"},
                         {kind: name for kind, (name, _) in self.manifests.items()})
        for kind, (_, manifest) in self.manifests.items():
            self.assertEqual([], errors(kind, manifest), kind)
            self.assertEqual((PACKAGE_ID, "0.2.12", "1.6.0"),
                             (manifest["PackageIdentifier"], manifest["PackageVersion"],
                              manifest["ManifestVersion"]))

    def test_installers_by_their_published_names_and_hashes(self):
        installers = self.manifests["installer"][1]["Installers"]
        self.assertEqual(["nullsoft", "wix"], [i["InstallerType"] for i in installers])
        for installer, path in zip(installers, (NSIS, MSI)):
            self.assertEqual(sha256(path), installer["InstallerSha256"])
            self.assertEqual("https://hub.kelvo.de/programm/" + os.path.basename(path),
                             installer["InstallerUrl"])
        codes = {c["InstallerReturnCode"]: c["ReturnResponse"]
                 for c in installers[0]["ExpectedReturnCodes"]}
        self.assertEqual({3: "missingDependency", 5: "downgrade", 6: "packageInUse"},
                         {k: v for k, v in codes.items() if k != 4})
        self.assertEqual([{"UpgradeCode": UPGRADE_CODE}], installers[1]["AppsAndFeaturesEntries"])
        self.assertEqual("user", self.manifests["installer"][1]["Scope"])

    def test_the_rules_refuse_what_winget_would_refuse(self):
        cases = [
            ("version", lambda m: m.update(PackageIdentifier="KelvoHub")),
            ("version", lambda m: m.pop("DefaultLocale")),
            ("installer", lambda m: m["Installers"][0].update(InstallerSha256="ABC")),
            ("installer", lambda m: m["Installers"][1].update(InstallerUrl="ftp://x/y.msi")),
            ("installer", lambda m: m["Installers"][0].update(InstallerType="nsis")),
            ("installer", lambda m: m["Installers"][0]["ExpectedReturnCodes"].append(
                {"InstallerReturnCode": 0, "ReturnResponse": "custom"})),
            ("installer", lambda m: m.update(Installers=[])),
            ("defaultLocale", lambda m: m.pop("License")),
            ("defaultLocale", lambda m: m.update(ShortDescription="ab")),
            ("defaultLocale", lambda m: m.update(ManifestType="locale")),
            ("defaultLocale", lambda m: m.update(Lizenz="typo")),
        ]
        for kind, change in cases:
            manifest = copy.deepcopy(self.manifests[kind][1])
            change(manifest)
            self.assertNotEqual([], errors(kind, manifest), (kind, manifest))

    def test_values_are_carried_through_yaml_exactly(self):
        publisher = 'Kelvo: "Hub" # GmbH\\ & Co. KG'
        description = "- Fenster: eigen\n  mit 'Updates'"
        manifests = generate(os.path.join(WORK, "awkward"), publisher, description)
        locale = manifests["defaultLocale"][1]
        self.assertEqual((publisher, description), (locale["Publisher"], locale["ShortDescription"]))
        self.assertEqual([], errors("defaultLocale", locale))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

"""Signed releases for the update tests: a file signed with the dev key as the manifest carries
its signature."""

import base64
import os
import subprocess

from .case import DEVKEYS


def sign(path, version="0.2.12"):
    """Base64 of the minisign signature file of path, for version, as the manifest carries it."""
    subprocess.run(["minisign", "-S", "-s", os.path.join(DEVKEYS, "kelvo-dev.key"), "-m", path,
                    "-t", f"version:{version}"], check=True, capture_output=True)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()

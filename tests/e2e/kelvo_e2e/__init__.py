"""Harness for the end-to-end tests: a private desktop session, the dev hub and the program."""

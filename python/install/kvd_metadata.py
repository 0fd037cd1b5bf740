"""The package's metadata, from the [project] table of pyproject.toml and the version kvd is built with:
writes FOLDER/orvane_kvd-VERSION.dist-info (METADATA, entry_points.txt, top_level.txt), and removes any
other version's folder there, so that importlib.metadata answers for the module beside it.

    python3 kvd_metadata.py PYPROJECT VERSION_HEADER FOLDER

A file is rewritten only when its text changes.
"""

import glob
import os
import re
import shutil
import sys
import tomllib


def version_of(header):
    """The version kvd/Version.h gives the tool and the module."""
    with open(header, encoding="utf-8") as file:
        found = re.search(r'kVersion = "([^"]+)"', file.read())
    if not found:
        raise SystemExit(f"{header}: no kVersion")
    return found.group(1)


def dist_info_name(name, version):
    return f"{re.sub(r'[-_.]+', '_', name)}-{version.replace('-', '_')}.dist-info"


def metadata_files(project, version):
    """{file name: text} of the dist-info folder."""
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    if "license" in project and "text" in project["license"]:
        lines.append(f"License: {project['license']['text']}")
    lines += [f"Requires-Dist: {requirement}" for requirement in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {requirement} ; extra == "{extra}"' for requirement in requirements]
    files = {"METADATA": "\n".join(lines) + "\n", "top_level.txt": re.sub(r"[-.]+", "_", project["name"]) + "\n"}
    groups = dict(project.get("entry-points", {}))
    if project.get("scripts"):
        groups["console_scripts"] = project["scripts"]
    if groups:
        files["entry_points.txt"] = "".join(
            f"[{group}]\n" + "".join(f"{key} = {value}\n" for key, value in entries.items()) + "\n"
            for group, entries in groups.items())
    return files


def write(pyproject, version, folder):
    """Writes the dist-info folder for version into folder; returns its path."""
    with open(pyproject, "rb") as file:
        project = tomllib.load(file)["project"]
    name = dist_info_name(project["name"], version)
    for stale in glob.glob(os.path.join(folder, dist_info_name(project["name"], "*"))):
        if os.path.basename(stale) != name:
            shutil.rmtree(stale)
    target = os.path.join(folder, name)
    os.makedirs(target, exist_ok=True)
    files = metadata_files(project, version)
    for stale in set(os.listdir(target)) - set(files):
        os.remove(os.path.join(target, stale))
    for file_name, text in files.items():
        path = os.path.join(target, file_name)
        try:
            with open(path, encoding="utf-8") as file:
                if file.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
    return target


def main():
    pyproject, header, folder = sys.argv[1:4]
    write(pyproject, version_of(header), folder)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Flattens the Factur-X / ZUGFeRD 2 profile schemas into element paths.

Run once when the schemas change:
    tools/cii_profile_paths.py /work/shared/einvoice/facturx > data/einvoice/cii_profile_paths.txt

Output: one section per profile ("# MINIMUM" ...), then the paths of that profile sorted by
code point, one a line. A path is the local names from CrossIndustryInvoice down, joined by "/".
"""
import os
import sys
import xml.etree.ElementTree as ET

XS = "{http://www.w3.org/2001/XMLSchema}"
RAM = "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"
PROFILES = [("MINIMUM", "minimum"), ("BASICWL", "basicwl"), ("BASIC", "basic"),
            ("EN16931", "en16931"), ("EXTENDED", "extended")]


def load_types(folder):
    """Complex types of the rsm and ram schemas, by (namespace, name)."""
    types = {}
    for name in os.listdir(folder):
        if not name.endswith(".xsd"):
            continue
        root = ET.parse(os.path.join(folder, name)).getroot()
        tns = root.get("targetNamespace")
        for ct in root.findall(XS + "complexType"):
            types[(tns, ct.get("name"))] = ct
    return types


def qname(value, nsmap):
    prefix, _, local = value.rpartition(":")
    return nsmap.get(prefix, ""), local


def nsmap_of(folder):
    """Prefix bindings are the same in every file of a profile (rsm, ram, qdt, udt)."""
    return {
        "rsm": "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
        "ram": RAM,
        "qdt": "urn:un:unece:uncefact:data:standard:QualifiedDataType:100",
        "udt": "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100",
    }


def child_elements(ct):
    """Element particles of a complex type (sequence/choice, nested)."""
    out = []

    def walk(node):
        for c in node:
            if c.tag == XS + "element":
                out.append(c)
            elif c.tag in (XS + "sequence", XS + "choice", XS + "all"):
                walk(c)
    walk(ct)
    return out


def flatten(folder):
    types = load_types(folder)
    nsmap = nsmap_of(folder)
    paths = set()

    def visit(path, type_key, stack):
        paths.add(path)
        ct = types.get(type_key)
        if ct is None or type_key in stack:
            return
        for el in child_elements(ct):
            child = path + "/" + el.get("name")
            if el.get("type") is None:
                # Anonymous type, such as DateTimeString inside the date types.
                inline = el.find(XS + "complexType")
                paths.add(child)
                if inline is not None:
                    key = ("#inline", child)
                    types[key] = inline
                    visit(child, key, stack | {type_key})
                continue
            visit(child, qname(el.get("type"), nsmap), stack | {type_key})

    visit("CrossIndustryInvoice", (nsmap["rsm"], "CrossIndustryInvoiceType"), frozenset())
    return sorted(paths)


def main():
    base = sys.argv[1]
    for label, sub in PROFILES:
        paths = flatten(os.path.join(base, sub))
        print("# " + label)
        for p in paths:
            print(p)


if __name__ == "__main__":
    main()

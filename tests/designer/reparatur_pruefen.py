#!/usr/bin/python3
"""Checks the designer's hierarchy repair with networkx.

Reads the JSON the repair test wrote: a list of cases, each with the input parent graph and the
parents after the repair (on the surface and in the working layout). For each case the repaired
parent edges must form a directed acyclic graph, and every object that lost its container must
have reached a cycle in the input graph. Prints one line per failure; exit status 1 on any.
"""
import json
import sys

import networkx as nx


def kante(parent):
    return parent.split('#', 1)[0].lower()


def graph(knoten):
    g = nx.DiGraph()
    keys = {k['key'].lower() for k in knoten}
    for k in knoten:
        g.add_node(k['key'].lower())
    for k in knoten:
        c = kante(k['parent'])
        if c and c in keys:
            g.add_edge(k['key'].lower(), c)
    return g


def main():
    faelle = json.load(open(sys.argv[1], encoding='utf-8'))
    fehler = 0
    for nr, fall in enumerate(faelle):
        eingabe = graph(fall['eingabe'])
        auf_zyklus = set()
        for scc in nx.strongly_connected_components(eingabe):
            if len(scc) > 1 or any(eingabe.has_edge(n, n) for n in scc):
                auf_zyklus |= scc
        vorher = {k['key'].lower(): k['parent'] for k in fall['eingabe']}
        for seite in ('flaeche', 'layout'):
            nachher = fall[seite]
            if not nx.is_directed_acyclic_graph(graph(nachher)):
                print(f'case {nr} ({seite}): the repaired parents still form a cycle')
                fehler += 1
            for k in nachher:
                key = k['key'].lower()
                if vorher.get(key) and not k['parent']:
                    erreichbar = nx.descendants(eingabe, key) | {key}
                    if not (erreichbar & auf_zyklus):
                        print(f'case {nr} ({seite}): {key} lost its container without reaching a cycle')
                        fehler += 1
                elif k['parent'] != vorher.get(key, ''):
                    print(f'case {nr} ({seite}): {key} changed its container to {k["parent"]!r}')
                    fehler += 1
    print(f'{len(faelle)} cases, {fehler} failures')
    return 1 if fehler else 0


if __name__ == '__main__':
    sys.exit(main())

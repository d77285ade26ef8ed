// building strings from pieces: conversion, concatenation, length, copy
var Ergebnis: Integer;

function Baue(n: Integer): Integer;
var i, total: Integer; zeile: String;
begin
  total := 0;
  zeile := '';
  for i := 1 to n do
  begin
    zeile := zeile + IntToStr(i mod 1000) + ',';
    if Length(zeile) > 60 then
    begin
      total := total + Length(Copy(zeile, 5, 20)) + Length(zeile);
      zeile := '';
    end;
  end;
  Result := total + Length(zeile);
end;

begin
  Ergebnis := Baue(100000);
end.

// routine calls with parameters: recursion and a three-parameter function in a loop
var Ergebnis: Integer;

function Fib(n: Integer): Integer;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;

function Mische(a, b, c: Integer): Integer;
begin
  Result := (a * 31 + b * 17 + c) mod 65521;
end;

function Schleife(n: Integer): Integer;
var i, h: Integer;
begin
  h := 0;
  for i := 1 to n do
    h := Mische(h, i, 7);
  Result := h;
end;

begin
  Ergebnis := Fib(22) + Schleife(100000);
end.

try
error "e" number 3
on error m number n
{m, n, {a:1}}
end try
